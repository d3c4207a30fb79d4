// JSON form of data objects, through the member visitor.
#include "vxhost/object_json.h"

#include <set>
#include <string>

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
    for (const auto& [key, value] : m_in.items()) {
      if (m_seen.count(key) == 0 && !(allowClassKey && key == kClassKey)) {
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
    m_seen.insert(name);
    auto found = m_in.find(name);
    return found == m_in.end() ? nullptr : &*found;
  }
  static std::string RangeText(int64_t min, int64_t max) {
    return "expected an integer from " + std::to_string(min) + " to " + std::to_string(max);
  }
  void Fail(const std::string& key, const std::string& what, bool relative = true) {
    if (ok()) m_error = (relative ? m_path + key : key) + ": " + what;
  }

  const json& m_in;
  std::string m_path;
  std::set<std::string> m_seen;
  std::string m_error;
};

}  // namespace

namespace vxjson {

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
