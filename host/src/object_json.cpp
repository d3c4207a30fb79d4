// JSON form of data objects, through the member visitor.
#include "vxhost/object_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "object_time.h"

namespace {

using nlohmann::json;

// Key of an element of a list whose entries may be of a derived class.
constexpr const char* kClassKey = "Class";

class Writer final : public CVXMemberVisitor {
 public:
  explicit Writer(json& out) : m_out(out) {}
  void Integer(const char* name, CNullable<int64_t>& value, int64_t, int64_t) override {
    if (value.HasValue()) m_out[name] = value.GetValueOrDefault();
  }
  void Real(const char* name, CNullable<double>& value) override {
    if (value.HasValue()) m_out[name] = value.GetValueOrDefault();
  }
  void Boolean(const char* name, CNullable<bool>& value) override {
    if (value.HasValue()) m_out[name] = value.GetValueOrDefault();
  }
  void Time(const char* name, CNullable<_STSystemTime>& value) override {
    if (!value.HasValue()) return;
    _STSystemTime time = value;
    json& entry = m_out[name] = json::object();
    for (int i = 0; i < vxtime::kFieldCount; ++i) entry[vxtime::kFieldNames[i]] = *vxtime::Field(time, i);
  }
  void Text(const char* name, CVXText& text) override {
    if (text.Get()) m_out[name] = text.Get();
  }
  void Child(const char* name, CVXChildSlot& child) override {
    if (CVXObject* object = child.Get()) m_out[name] = Element(*object, child.DeclaredElement());
  }
  void List(const char* name, CVXListSlot& list) override {
    if (list.Size() == 0) return;
    json& array = m_out[name] = json::array();
    for (size_t i = 0; i < list.Size(); ++i) {
      CVXObject* element = list.At(i);
      array.push_back(element ? Element(*element, list.DeclaredElement()) : json());
    }
  }
  void Integers(const char* name, std::vector<int32_t>& values) override {
    if (!values.empty()) m_out[name] = values;
  }
  void Texts(const char* name, CVXTextList& texts) override {
    if (texts.empty()) return;
    json& array = m_out[name] = json::array();
    for (const char* text : texts) array.push_back(text ? json(text) : json());
  }

  static json Element(CVXObject& object, const char* declaredElement) {
    json out = vxjson::ToJson(object);
    if (std::string_view(object.ElementName()) != declaredElement) out[kClassKey] = object.ElementName();
    return out;
  }

 private:
  json& m_out;
};

class Reader final : public CVXMemberVisitor {
 public:
  Reader(const json& in, std::string path) : m_in(in), m_path(std::move(path)) {}

  bool ok() const { return m_error.empty(); }
  const std::string& error() const { return m_error; }

  // Every key must name a member; the class key is allowed where the caller says so.
  void CheckKeys(bool allowClassKey) {
    if (!ok()) return;
    const bool classKey = allowClassKey && m_in.contains(kClassKey);
    // A class names each member once and a JSON object holds each key once: when as many
    // members were found as the object holds keys, every key is a member.
    if (m_found + (classKey ? 1 : 0) == m_in.size()) return;
    for (const auto& item : m_in.items()) {
      const std::string& key = item.key();  // a plain reference: clang 14's lambdas cannot capture a binding
      const bool member = std::any_of(m_seen.begin(), m_seen.end(), [&](const char* name) { return key == name; });
      if (!member && !(allowClassKey && key == kClassKey)) {
        Fail(key, "unknown key");
        return;
      }
    }
  }

  void Integer(const char* name, CNullable<int64_t>& value, int64_t min, int64_t max) override {
    const json* entry = Find(name);
    if (!entry) return;
    if (entry->is_null()) {
      value = nullptr;
    } else if (entry->is_number_unsigned()) {
      const uint64_t v = entry->get<uint64_t>();
      if (v > static_cast<uint64_t>(max)) return Fail(name, RangeText(min, max));
      value = static_cast<int64_t>(v);
    } else if (entry->is_number_integer()) {
      const int64_t v = entry->get<int64_t>();
      if (v < min || v > max) return Fail(name, RangeText(min, max));
      value = v;
    } else {
      Fail(name, "expected an integer");
    }
  }
  void Real(const char* name, CNullable<double>& value) override {
    const json* entry = Find(name);
    if (!entry) return;
    if (entry->is_null()) value = nullptr;
    else if (entry->is_number()) value = entry->get<double>();
    else Fail(name, "expected a number");
  }
  void Boolean(const char* name, CNullable<bool>& value) override {
    const json* entry = Find(name);
    if (!entry) return;
    if (entry->is_null()) value = nullptr;
    else if (entry->is_boolean()) value = entry->get<bool>();
    else Fail(name, "expected true or false");
  }
  void Time(const char* name, CNullable<_STSystemTime>& value) override {
    const json* entry = Find(name);
    if (!entry) return;
    if (entry->is_null()) return void(value = nullptr);
    if (!entry->is_object()) return Fail(name, "expected a time object");
    _STSystemTime time;
    for (const auto& [key, field] : entry->items()) {
      int index = 0;
      while (index < vxtime::kFieldCount && key != vxtime::kFieldNames[index]) ++index;
      if (index == vxtime::kFieldCount) return Fail(std::string(name) + "." + key, "unknown key");
      if (!field.is_number_unsigned() || field.get<uint64_t>() > 0xFFFF)
        return Fail(std::string(name) + "." + key, "expected an integer from 0 to 65535");
      *vxtime::Field(time, index) = field.get<uint16_t>();
    }
    value = time;
  }
  void Text(const char* name, CVXText& text) override {
    const json* entry = Find(name);
    if (!entry) return;
    if (entry->is_null()) text.Set(nullptr);
    else if (entry->is_string()) text.Set(entry->get_ref<const std::string&>().c_str());
    else Fail(name, "expected a string");
  }
  void Child(const char* name, CVXChildSlot& child) override {
    const json* entry = Find(name);
    if (!entry || entry->is_null()) return;
    ReadElement(*entry, m_path + name, [&](const char* element) { return child.Make(element); });
  }
  void List(const char* name, CVXListSlot& list) override {
    const json* entry = Find(name);
    if (!entry || entry->is_null()) return;
    if (!entry->is_array()) return Fail(name, "expected an array");
    for (size_t i = 0; i < entry->size() && ok(); ++i) {
      ReadElement((*entry)[i], m_path + name + "[" + std::to_string(i) + "]",
                  [&](const char* element) { return list.Append(element); });
    }
  }
  void Integers(const char* name, std::vector<int32_t>& values) override {
    const json* entry = Find(name);
    if (!entry || entry->is_null()) return;
    if (!entry->is_array()) return Fail(name, "expected an array of integers");
    std::vector<int32_t> read;
    for (const json& v : *entry) {
      if (!v.is_number_integer() || v.get<int64_t>() < INT32_MIN || v.get<int64_t>() > INT32_MAX)
        return Fail(name, "expected an array of 32-bit integers");
      read.push_back(v.get<int32_t>());
    }
    values = std::move(read);
  }
  void Texts(const char* name, CVXTextList& texts) override {
    const json* entry = Find(name);
    if (!entry || entry->is_null()) return;
    if (!entry->is_array()) return Fail(name, "expected an array of strings");
    CVXTextList read;
    for (const json& v : *entry) {
      if (!v.is_string()) return Fail(name, "expected an array of strings");
      char* copy = nullptr;
      const std::string& s = v.get_ref<const std::string&>();
      copy = new char[s.size() + 1];
      std::copy(s.c_str(), s.c_str() + s.size() + 1, copy);
      read.push_back(copy);
    }
    texts = read;
  }

 private:
  template <class Make>
  void ReadElement(const json& entry, const std::string& path, Make make) {
    if (!entry.is_object()) return Fail(path, "expected an object", false);
    const char* element = nullptr;
    std::string className;
    if (auto found = entry.find(kClassKey); found != entry.end()) {
      if (!found->is_string()) return Fail(path + "." + kClassKey, "expected a class name", false);
      className = found->get<std::string>();
      element = className.c_str();
    }
    CVXObject* object = make(element);
    if (!object) return Fail(path, "unknown class " + className, false);
    Reader reader(entry, path + ".");
    object->Accept(reader);
    reader.CheckKeys(true);
    if (!reader.ok()) m_error = reader.error();
  }

  const json* Find(const char* name) {
    if (!ok()) return nullptr;
    m_seen.push_back(name);
    auto found = m_in.find(name);
    if (found == m_in.end()) return nullptr;
    ++m_found;
    return &*found;
  }
  static std::string RangeText(int64_t min, int64_t max) {
    return "expected an integer from " + std::to_string(min) + " to " + std::to_string(max);
  }
  void Fail(const std::string& key, const std::string& what, bool relative = true) {
    if (ok()) m_error = (relative ? m_path + key : key) + ": " + what;
  }

  const json& m_in;
  std::string m_path;
  std::vector<const char*> m_seen;  // the member names looked up
  size_t m_found = 0;               // how many of them the object holds
  std::string m_error;
};

// --- The streamed form ----------------------------------------------------------------
// Written straight from the member visitor into text, in the form the value above dumps to:
// keys sorted by name as a JSON object keeps them, numbers and texts escaped as it does.

// Whether text is well-formed UTF-8: no overlong form, no surrogate, nothing past U+10FFFF.
bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    else return false;
    if (text.size() - i < length) return false;
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if (second < low || second > high) return false;
    for (size_t k = 2; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

void AppendText(std::string& out, std::string_view text) {
  // Bytes that are not UTF-8 take the value's own replacement, which is rare enough to cost.
  if (!IsUtf8(text)) return void(out += vxjson::Dump(json(std::string(text))));
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  size_t copied = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + copied, i - copied);
    copied = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
  }
  out.append(text.data() + copied, text.size() - copied);
  out += '"';
}

template <class Number>
void AppendInteger(std::string& out, Number value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, static_cast<size_t>(end - digits));
}

void AppendReal(std::string& out, double value) {
  if (!std::isfinite(value)) return void(out += "null");
  // The library's own shortest form, so that a number prints as the value dumps it.
  char digits[64];
  const char* end = nlohmann::detail::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, static_cast<size_t>(end - digits));
}

// A class's keys in the order they are written: each member's place among the sorted
// names of all its members and the class key, found once per class and thread.
struct KeyOrder {
  std::vector<const char*> visited;  // member names in visiting order
  std::vector<uint16_t> place;       // place of visited[i] among the sorted keys
  std::vector<std::string> sorted;   // the distinct keys, sorted
  uint16_t classPlace = 0;
};

class NameCollector final : public CVXMemberVisitor {
 public:
  explicit NameCollector(std::vector<const char*>& names) : m_names(names) {}
  void Integer(const char* name, CNullable<int64_t>&, int64_t, int64_t) override { m_names.push_back(name); }
  void Real(const char* name, CNullable<double>&) override { m_names.push_back(name); }
  void Boolean(const char* name, CNullable<bool>&) override { m_names.push_back(name); }
  void Time(const char* name, CNullable<_STSystemTime>&) override { m_names.push_back(name); }
  void Text(const char* name, CVXText&) override { m_names.push_back(name); }
  void Child(const char* name, CVXChildSlot&) override { m_names.push_back(name); }
  void List(const char* name, CVXListSlot&) override { m_names.push_back(name); }
  void Integers(const char* name, std::vector<int32_t>&) override { m_names.push_back(name); }
  void Texts(const char* name, CVXTextList&) override { m_names.push_back(name); }

 private:
  std::vector<const char*>& m_names;
};

KeyOrder MakeKeyOrder(CVXObject& object) {
  KeyOrder order;
  NameCollector collector(order.visited);
  object.Accept(collector);
  std::set<std::string> keys(order.visited.begin(), order.visited.end());
  keys.insert(kClassKey);
  order.sorted.assign(keys.begin(), keys.end());
  const auto placeOf = [&](const char* name) {
    return static_cast<uint16_t>(std::lower_bound(order.sorted.begin(), order.sorted.end(), name) - order.sorted.begin());
  };
  for (const char* name : order.visited) order.place.push_back(placeOf(name));
  order.classPlace = placeOf(kClassKey);
  return order;
}

// Shared by all threads behind a lock rather than kept per thread: a thread's own objects
// with destructors crash the Windows build of this library when the thread ends. An order,
// once made, never changes, and the map's nodes stay where they are as it grows.
const KeyOrder& KeyOrderOf(CVXObject& object) {
  static std::mutex lock;
  static std::unordered_map<const void*, KeyOrder> orders;
  const std::lock_guard<std::mutex> held(lock);
  auto [found, fresh] = orders.try_emplace(object.ElementName());
  if (fresh) found->second = MakeKeyOrder(object);
  return found->second;
}

// The time fields in key order.
const std::vector<int>& TimeFieldsSorted() {
  static const std::vector<int> fields = [] {
    std::vector<int> sorted(vxtime::kFieldCount);
    for (int i = 0; i < vxtime::kFieldCount; ++i) sorted[i] = i;
    std::sort(sorted.begin(), sorted.end(),
              [](int a, int b) { return std::strcmp(vxtime::kFieldNames[a], vxtime::kFieldNames[b]) < 0; });
    return sorted;
  }();
  return fields;
}

// What one object being written holds: its members' values as text, by key place. One per
// depth of nesting, lent to one write at a time from a pool so that nothing is allocated
// once they have grown.
struct ObjectScratch {
  std::string values;
  struct Piece {
    bool present = false;
    size_t begin = 0;
    size_t end = 0;
  };
  std::vector<Piece> pieces;
};
using ObjectScratches = std::deque<ObjectScratch>;  // by depth; growing keeps the outer ones in place

// Scratches for the writes in progress, lent out and given back whole. A pool behind a lock,
// not a thread's own: those crash the Windows build of this library when the thread ends.
class ScratchPool {
 public:
  std::unique_ptr<ObjectScratches> Take() {
    const std::lock_guard<std::mutex> held(m_lock);
    if (m_free.empty()) return std::make_unique<ObjectScratches>();
    std::unique_ptr<ObjectScratches> taken = std::move(m_free.back());
    m_free.pop_back();
    return taken;
  }
  void Give(std::unique_ptr<ObjectScratches> scratches) {
    const std::lock_guard<std::mutex> held(m_lock);
    m_free.push_back(std::move(scratches));
  }

 private:
  std::mutex m_lock;
  std::vector<std::unique_ptr<ObjectScratches>> m_free;
};

ScratchPool& Scratches() {
  static ScratchPool pool;
  return pool;
}

// The scratches of the write this thread is doing; a plain pointer, which needs no
// destructor when the thread ends.
thread_local ObjectScratches* t_scratches = nullptr;

void AppendObject(CVXObject& object, std::string& out, const vxjson::MaskedText* masked, const char* declaredElement,
                  size_t depth);

class LineWriter final : public CVXMemberVisitor {
 public:
  LineWriter(const KeyOrder& order, ObjectScratch& scratch, const vxjson::MaskedText* masked, size_t depth)
      : m_order(order), m_scratch(scratch), m_masked(masked), m_depth(depth) {
    m_scratch.values.clear();
    m_scratch.pieces.assign(order.sorted.size(), {});
  }

  // False when the object visited its members otherwise than its class did the first time.
  bool inOrder() const { return m_inOrder && m_next == m_order.visited.size(); }

  void Integer(const char* name, CNullable<int64_t>& value, int64_t, int64_t) override {
    if (Begin(name, value.HasValue())) AppendInteger(Values(), value.GetValueOrDefault()), End();
  }
  void Real(const char* name, CNullable<double>& value) override {
    if (Begin(name, value.HasValue())) AppendReal(Values(), value.GetValueOrDefault()), End();
  }
  void Boolean(const char* name, CNullable<bool>& value) override {
    if (Begin(name, value.HasValue())) Values() += value.GetValueOrDefault() ? "true" : "false", End();
  }
  void Time(const char* name, CNullable<_STSystemTime>& value) override {
    if (!Begin(name, value.HasValue())) return;
    _STSystemTime time = value;
    char separator = '{';
    for (int field : TimeFieldsSorted()) {
      Values() += separator;
      separator = ',';
      Values() += '"';
      Values() += vxtime::kFieldNames[field];
      Values() += "\":";
      AppendInteger(Values(), *vxtime::Field(time, field));
    }
    Values() += '}';
    End();
  }
  void Text(const char* name, CVXText& text) override {
    if (!Begin(name, text.Get() != nullptr)) return;
    const bool hidden = m_masked != nullptr && std::strcmp(name, m_masked->key) == 0;
    AppendText(Values(), hidden ? m_masked->mask : text.Get());
    End();
  }
  void Child(const char* name, CVXChildSlot& child) override {
    CVXObject* object = child.Get();
    if (!Begin(name, object != nullptr)) return;
    AppendObject(*object, Values(), m_masked, child.DeclaredElement(), m_depth + 1);
    End();
  }
  void List(const char* name, CVXListSlot& list) override {
    if (!Begin(name, list.Size() != 0)) return;
    const char* declared = list.DeclaredElement();
    for (size_t i = 0; i < list.Size(); ++i) {
      Values() += i == 0 ? '[' : ',';
      if (CVXObject* element = list.At(i)) AppendObject(*element, Values(), m_masked, declared, m_depth + 1);
      else Values() += "null";
    }
    Values() += ']';
    End();
  }
  void Integers(const char* name, std::vector<int32_t>& values) override {
    if (!Begin(name, !values.empty())) return;
    for (size_t i = 0; i < values.size(); ++i) {
      Values() += i == 0 ? '[' : ',';
      AppendInteger(Values(), values[i]);
    }
    Values() += ']';
    End();
  }
  void Texts(const char* name, CVXTextList& texts) override {
    if (!Begin(name, !texts.empty())) return;
    for (size_t i = 0; i < texts.size(); ++i) {
      Values() += i == 0 ? '[' : ',';
      if (texts[i] != nullptr) AppendText(Values(), texts[i]);
      else Values() += "null";
    }
    Values() += ']';
    End();
  }

  void ClassKey(const char* element) {
    ObjectScratch::Piece& piece = m_scratch.pieces[m_order.classPlace];
    piece.present = true;
    piece.begin = Values().size();
    AppendText(Values(), element);
    piece.end = Values().size();
  }

 private:
  std::string& Values() { return m_scratch.values; }

  // Takes the member's place; true when its value is to be written.
  bool Begin(const char* name, bool present) {
    const size_t index = m_next++;
    if (index >= m_order.visited.size() ||
        (m_order.visited[index] != name && std::strcmp(m_order.visited[index], name) != 0))
      m_inOrder = false;
    if (!present || !m_inOrder) return false;
    m_current = &m_scratch.pieces[m_order.place[index]];
    m_current->present = true;
    m_current->begin = Values().size();
    return true;
  }
  void End() { m_current->end = Values().size(); }

  const KeyOrder& m_order;
  ObjectScratch& m_scratch;
  const vxjson::MaskedText* m_masked;
  size_t m_depth;
  size_t m_next = 0;
  bool m_inOrder = true;
  ObjectScratch::Piece* m_current = nullptr;
};

// Writes the object with the given key order; false, and nothing written, when the object
// visits other members than the order holds.
bool AppendInOrder(CVXObject& object, const KeyOrder& order, std::string& out, const vxjson::MaskedText* masked,
                   const char* declaredElement, size_t depth) {
  ObjectScratches& scratches = *t_scratches;
  if (scratches.size() <= depth) scratches.resize(depth + 1);
  ObjectScratch& scratch = scratches[depth];
  LineWriter writer(order, scratch, masked, depth);
  object.Accept(writer);
  if (!writer.inOrder()) return false;
  if (declaredElement != nullptr && std::string_view(object.ElementName()) != declaredElement)
    writer.ClassKey(object.ElementName());
  char separator = '{';
  for (size_t place = 0; place < scratch.pieces.size(); ++place) {
    const ObjectScratch::Piece& piece = scratch.pieces[place];
    if (!piece.present) continue;
    out += separator;
    separator = ',';
    out += '"';
    out += order.sorted[place];
    out += "\":";
    out.append(scratch.values, piece.begin, piece.end - piece.begin);
  }
  if (separator == '{') out += '{';
  out += '}';
  return true;
}

void AppendObject(CVXObject& object, std::string& out, const vxjson::MaskedText* masked, const char* declaredElement,
                  size_t depth) {
  if (AppendInOrder(object, KeyOrderOf(object), out, masked, declaredElement, depth)) return;
  // Members other than the class showed before: this object's own order.
  AppendInOrder(object, MakeKeyOrder(object), out, masked, declaredElement, depth);
}

}  // namespace

namespace vxjson {

void AppendJson(CVXObject& object, std::string& out, const vxjson::MaskedText* masked) {
  // Lent for this write, and given back also when the write throws.
  struct Lent {
    std::unique_ptr<ObjectScratches> scratches = Scratches().Take();
    ObjectScratches* outer = std::exchange(t_scratches, scratches.get());
    ~Lent() {
      t_scratches = outer;
      Scratches().Give(std::move(scratches));
    }
  } lent;
  AppendObject(object, out, masked, nullptr, 0);
}

json ToJson(CVXObject& object) {
  json out = json::object();
  Writer writer(out);
  object.Accept(writer);
  return out;
}

bool FromJson(const json& in, CVXObject& object, std::string* error) {
  if (!in.is_object()) {
    if (error) *error = "expected a JSON object";
    return false;
  }
  // Read into a fresh object so that a refused input leaves the target as it was.
  CVXObject* fresh = CVXObjectRegistry::Create(object.ElementName());
  if (!fresh) {
    if (error) *error = std::string("class ") + object.ClassName() + " is not registered";
    return false;
  }
  Reader reader(in, "");
  fresh->Accept(reader);
  reader.CheckKeys(false);
  if (reader.ok()) object.Assign(*fresh);
  else if (error) *error = reader.error();
  delete fresh;
  return reader.ok();
}

std::string Dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace vxjson
