// JSON form of data objects, through the member visitor: the reader, over a value of either
// library that parses one, nlohmann's or the in-place parser's.
#include "vxhost/object_json.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "object_json_form.h"
#include "object_time.h"
#include "vxhost/json_in_place.h"

namespace {

using nlohmann::json;
using vxjson_form::kClassKey;

// What the reader asks of a parsed value, in the words of each library that parses one.
// Both answer alike: an integer is "unsigned" when it was written without a sign, a key
// given twice counts with its last value, and members are visited in key order.
struct NlohmannForm {
  using Value = json;
  static bool IsNull(const Value& v) { return v.is_null(); }
  static bool IsUnsigned(const Value& v) { return v.is_number_unsigned(); }
  static uint64_t Unsigned(const Value& v) { return v.get<uint64_t>(); }
  // True for unsigned numbers as well, so a caller that must tell the two apart asks IsUnsigned
  // first, as Reader::Integer does.
  static bool IsInteger(const Value& v) { return v.is_number_integer(); }
  static int64_t Integer(const Value& v) { return v.get<int64_t>(); }
  static bool IsNumber(const Value& v) { return v.is_number(); }
  static double Number(const Value& v) { return v.get<double>(); }
  static bool IsBool(const Value& v) { return v.is_boolean(); }
  static bool Bool(const Value& v) { return v.get<bool>(); }
  static bool IsString(const Value& v) { return v.is_string(); }
  // A view into the parsed value's own string, without a copy, so it must not outlive that value.
  static std::string_view String(const Value& v) { return v.get_ref<const std::string&>(); }
  static const char* CString(const Value& v) { return v.get_ref<const std::string&>().c_str(); }
  static bool IsObject(const Value& v) { return v.is_object(); }
  static bool IsArray(const Value& v) { return v.is_array(); }
  static size_t Size(const Value& v) { return v.size(); }
  template <class Visit>
  static void Elements(const Value& container, Visit visit) {
    for (const Value& inside : container)
      if (!visit(inside)) return;
  }
  static const Value* Find(const Value& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
  }
  // Calls visit(key, value) for each member until it returns false.
  template <class Visit>
  static void Members(const Value& object, Visit visit) {
    for (const auto& [key, value] : object.items())
      if (!visit(std::string_view(key), value)) return;
  }
};

// Works on values laid out in one flat run: a container is followed at once by its first element
// or member, and whatever is nested in that one comes before the next. Walking a container and
// finding a key both rest on this layout.
struct InPlaceForm {
  using Value = vxjson::InPlaceJson::Value;
  using Kind = vxjson::InPlaceJson::Kind;
  static bool IsNull(const Value& v) { return v.kind == Kind::Null; }
  static bool IsUnsigned(const Value& v) { return v.kind == Kind::Unsigned; }
  static uint64_t Unsigned(const Value& v) { return v.unsignedValue; }
  static bool IsInteger(const Value& v) { return v.kind == Kind::Unsigned || v.kind == Kind::Integer; }
  // An unsigned value read as a signed one, as nlohmann's value gives it.
  static int64_t Integer(const Value& v) {
    return v.kind == Kind::Integer ? v.integerValue : static_cast<int64_t>(v.unsignedValue);
  }
  static bool IsNumber(const Value& v) { return IsInteger(v) || v.kind == Kind::Real; }
  static double Number(const Value& v) {
    if (v.kind == Kind::Unsigned) return static_cast<double>(v.unsignedValue);
    if (v.kind == Kind::Integer) return static_cast<double>(v.integerValue);
    return v.realValue;
  }
  static bool IsBool(const Value& v) { return v.kind == Kind::Boolean; }
  static bool Bool(const Value& v) { return v.boolean; }
  static bool IsString(const Value& v) { return v.kind == Kind::String; }
  static std::string_view String(const Value& v) { return v.text; }
  // A view carries no terminator of its own, so this needs a zero byte to stand right after the
  // text in the parser's buffer.
  static const char* CString(const Value& v) { return v.text.data(); }
  static bool IsObject(const Value& v) { return v.kind == Kind::Object; }
  static bool IsArray(const Value& v) { return v.kind == Kind::Array; }
  // A key given twice adds two here, as Elements steps through both, while nlohmann's value keeps
  // one entry per key. CheckKeys has to cope with either count.
  static size_t Size(const Value& v) { return v.count; }
  // Calls visit(value) for each element or member until it returns false.
  template <class Visit>
  static void Elements(const Value& container, Visit visit) {
    // The span of a value is the number of slots it takes up, itself and everything inside it. In
    // [1,[2,3],4] the inner array has span 3, so the step from it lands on 4 and not on 2.
    const Value* inside = &container + 1;
    for (uint32_t i = 0; i < container.count; ++i, inside += inside->span)
      if (!visit(*inside)) return;
  }
  static const Value* Find(const Value& object, const char* key) {
    const std::string_view wanted(key);
    const Value* found = nullptr;
    Elements(object, [&](const Value& member) {
      if (member.key == wanted) found = &member;  // a key given twice counts with its last value
      return true;
    });
    return found;
  }
  template <class Visit>
  static void Members(const Value& object, Visit visit) {
    std::vector<const Value*> members;
    Elements(object, [&](const Value& member) { return members.push_back(&member), true; });
    // The sort must be stable: equal keys then stay in document order, and the last of a run is
    // the one written last. B, A=1, A=2 becomes A=1, A=2, B, and the loop below passes over A=1.
    std::stable_sort(members.begin(), members.end(), [](const Value* a, const Value* b) { return a->key < b->key; });
    for (size_t i = 0; i < members.size(); ++i) {
      if (i + 1 < members.size() && members[i + 1]->key == members[i]->key) continue;  // the last one counts
      if (!visit(members[i]->key, *members[i])) return;
    }
  }
};

// Fills one object from one JSON object. The object's Accept calls a method here for each member,
// which looks its own key up; an absent key leaves the member as it was. The first error stops all
// further reading, because Find then answers null. CheckKeys must come after Accept, since it
// compares the keys with the names looked up by then.
template <class Form>
class Reader final : public CVXMemberVisitor {
 public:
  using Value = typename Form::Value;
  // Keeps a reference to the parsed value, which must outlive the reader. The path is put before
  // each key in an error text: empty for the outermost object, otherwise ending in a dot, as in
  // "Lines[0].".
  Reader(const Value& in, std::string path) : m_in(in), m_path(std::move(path)) {}

  bool ok() const { return m_error.empty(); }
  const std::string& error() const { return m_error; }

  // Every key must name a member; the class key is allowed where the caller says so.
  void CheckKeys(bool allowClassKey) {
    if (!ok()) return;
    // Where the class key is not allowed it is left out of the count, so it is reported as unknown
    // unless a member has that name. A nested {"Class":"X","A":1} with member A gives 1 + 1 == 2
    // and needs no further look.
    const bool classKey = allowClassKey && Form::Find(m_in, kClassKey) != nullptr;
    // A class names each member once: when as many members were found as the object holds
    // keys, every key is a member.
    if (m_found + (classKey ? 1 : 0) == Form::Size(m_in)) return;
    // Reached when the counts differ, which need not be an error: with a key given twice the
    // in-place form counts more keys than were found. Members come in key order, so of several
    // unknown keys the first by name is reported, wherever it stood in the input.
    Form::Members(m_in, [&](std::string_view key, const Value&) {
      const bool member = std::any_of(m_seen.begin(), m_seen.end(), [&](const char* name) { return key == name; });
      if (member || (allowClassKey && key == kClassKey)) return true;
      Fail(std::string(key), "unknown key");
      return false;
    });
  }

  void Integer(const char* name, CNullable<int64_t>& value, int64_t min, int64_t max) override {
    const Value* entry = Find(name);
    if (!entry) return;
    if (Form::IsNull(*entry)) {
      value = nullptr;
    } else if (Form::IsUnsigned(*entry)) {
      const uint64_t v = Form::Unsigned(*entry);
      // Compared as unsigned, before the cast: 9223372036854775808 would turn negative as an
      // int64_t and slip under max.
      if (v > static_cast<uint64_t>(max)) return Fail(name, RangeText(min, max));
      value = static_cast<int64_t>(v);
    } else if (Form::IsInteger(*entry)) {
      const int64_t v = Form::Integer(*entry);
      if (v < min || v > max) return Fail(name, RangeText(min, max));
      value = v;
    } else {
      // A number held as a real is refused too, even when its value is whole.
      Fail(name, "expected an integer");
    }
  }
  void Real(const char* name, CNullable<double>& value) override {
    const Value* entry = Find(name);
    if (!entry) return;
    if (Form::IsNull(*entry)) value = nullptr;
    else if (Form::IsNumber(*entry)) value = Form::Number(*entry);
    else Fail(name, "expected a number");
  }
  void Boolean(const char* name, CNullable<bool>& value) override {
    const Value* entry = Find(name);
    if (!entry) return;
    if (Form::IsNull(*entry)) value = nullptr;
    else if (Form::IsBool(*entry)) value = Form::Bool(*entry);
    else Fail(name, "expected true or false");
  }
  void Time(const char* name, CNullable<_STSystemTime>& value) override {
    const Value* entry = Find(name);
    if (!entry) return;
    if (Form::IsNull(*entry)) return void(value = nullptr);
    if (!Form::IsObject(*entry)) return Fail(name, "expected a time object");
    _STSystemTime time;
    // The fields are gathered in a local time, and a field that is unknown or out of range ends
    // the walk at once.
    Form::Members(*entry, [&](std::string_view key, const Value& field) {
      int index = 0;
      while (index < vxtime::kFieldCount && key != vxtime::kFieldNames[index]) ++index;
      if (index == vxtime::kFieldCount) return Fail(std::string(name) + "." + std::string(key), "unknown key"), false;
      if (!Form::IsUnsigned(field) || Form::Unsigned(field) > 0xFFFF)
        return Fail(std::string(name) + "." + std::string(key), "expected an integer from 0 to 65535"), false;
      *vxtime::Field(time, index) = static_cast<uint16_t>(Form::Unsigned(field));
      return true;
    });
    // The walk gives no result of its own; an error set inside it is what shows here that it was
    // cut short. The member then keeps its old value.
    if (ok()) value = time;
  }
  void Text(const char* name, CVXText& text) override {
    const Value* entry = Find(name);
    if (!entry) return;
    if (Form::IsNull(*entry)) text.Set(nullptr);
    else if (Form::IsString(*entry)) text.Set(Form::CString(*entry));
    else Fail(name, "expected a string");
  }
  void Child(const char* name, CVXChildSlot& child) override {
    const Value* entry = Find(name);
    // Unlike for numbers and texts, null clears nothing here: it is treated like an absent key and
    // the slot stays as it is. The lists below do the same.
    if (!entry || Form::IsNull(*entry)) return;
    ReadElement(*entry, m_path + name, [&](const char* element) { return child.Make(element); });
  }
  void List(const char* name, CVXListSlot& list) override {
    const Value* entry = Find(name);
    if (!entry || Form::IsNull(*entry)) return;
    if (!Form::IsArray(*entry)) return Fail(name, "expected an array");
    size_t index = 0;
    Form::Elements(*entry, [&](const Value& element) {
      // The path names the element by its position, so a bad Price in the second of Lines is
      // reported under "Lines[1].Price".
      ReadElement(element, m_path + name + "[" + std::to_string(index++) + "]",
                  [&](const char* declared) { return list.Append(declared); });
      return ok();
    });
  }
  void Integers(const char* name, std::vector<int32_t>& values) override {
    const Value* entry = Find(name);
    if (!entry || Form::IsNull(*entry)) return;
    if (!Form::IsArray(*entry)) return Fail(name, "expected an array of integers");
    std::vector<int32_t> read;
    Form::Elements(*entry, [&](const Value& v) {
      if (!Form::IsInteger(v) || Form::Integer(v) < INT32_MIN || Form::Integer(v) > INT32_MAX) return false;
      read.push_back(static_cast<int32_t>(Form::Integer(v)));
      return true;
    });
    // The walk stops at the first element refused, so a shorter result is the sign of failure:
    // [1,"x",3] yields one value out of three. The member is replaced only after this check.
    if (read.size() != Form::Size(*entry)) return Fail(name, "expected an array of 32-bit integers");
    values = std::move(read);
  }
  void Texts(const char* name, CVXTextList& texts) override {
    const Value* entry = Find(name);
    if (!entry || Form::IsNull(*entry)) return;
    if (!Form::IsArray(*entry)) return Fail(name, "expected an array of strings");
    CVXTextList read;
    Form::Elements(*entry, [&](const Value& v) {
      if (!Form::IsString(v)) return false;
      const std::string_view s = Form::String(v);
      // One byte more than the view's length, for the terminating zero.
      char* copy = new char[s.size() + 1];
      std::copy(s.begin(), s.end(), copy);
      copy[s.size()] = '\0';
      read.push_back(copy);
      return true;
    });
    if (read.size() != Form::Size(*entry)) return Fail(name, "expected an array of strings");
    texts = read;
  }

 private:
  // Creates and fills one nested object, for Child and List alike. make receives the class key's
  // text, or null when there is none, and returns the object to fill or null when it has none to
  // give. The path passed in is already complete, hence the false given to Fail.
  template <class Make>
  void ReadElement(const Value& entry, const std::string& path, Make make) {
    if (!Form::IsObject(entry)) return Fail(path, "expected an object", false);
    const char* element = nullptr;
    // Declared outside the block below because element points into it and must stay valid until
    // make has returned.
    std::string className;
    if (const Value* found = Form::Find(entry, kClassKey)) {
      if (!Form::IsString(*found)) return Fail(path + "." + kClassKey, "expected a class name", false);
      className = std::string(Form::String(*found));
      element = className.c_str();
    }
    CVXObject* object = make(element);
    if (!object) return Fail(path, "unknown class " + className, false);
    Reader reader(entry, path + ".");
    object->Accept(reader);
    reader.CheckKeys(true);
    // The nested reader's error already holds the full path, so it is taken over as it is; Fail
    // would put this reader's path before it again.
    if (!reader.ok()) m_error = reader.error();
  }

  // Records the name even when the key is absent, as CheckKeys needs the names looked up. After an
  // error the list stays incomplete, which does no harm: CheckKeys returns early then.
  const Value* Find(const char* name) {
    if (!ok()) return nullptr;
    m_seen.push_back(name);
    const Value* found = Form::Find(m_in, name);
    if (found != nullptr) ++m_found;
    return found;
  }
  static std::string RangeText(int64_t min, int64_t max) {
    return "expected an integer from " + std::to_string(min) + " to " + std::to_string(max);
  }
  // Keeps the first error only. With path "Lines[0]." and key "Price" the text becomes
  // "Lines[0].Price: expected a number"; with relative false the key is taken as the whole path.
  void Fail(const std::string& key, const std::string& what, bool relative = true) {
    if (ok()) m_error = (relative ? m_path + key : key) + ": " + what;
  }

  const Value& m_in;
  std::string m_path;
  std::vector<const char*> m_seen;  // the member names looked up
  size_t m_found = 0;               // how many of them the object holds
  std::string m_error;
};

// Reads straight into the object given, so after a failure it may hold the members read before the
// error. The error pointer may be null, and its text is left alone on success.
template <class Form>
bool ReadInto(const typename Form::Value& in, CVXObject& object, std::string* error) {
  if (!Form::IsObject(in)) {
    if (error) *error = "expected a JSON object";
    return false;
  }
  Reader<Form> reader(in, "");
  object.Accept(reader);
  // The caller has already chosen the class of the outermost object, so no class key is expected
  // here; AppendJson writes none at that level either.
  reader.CheckKeys(false);
  if (!reader.ok() && error) *error = reader.error();
  return reader.ok();
}

template <class Form>
bool ReadObject(const typename Form::Value& in, CVXObject& object, std::string* error) {
  // Read into a fresh object so that a refused input leaves the target as it was.
  const std::unique_ptr<CVXObject> fresh(CVXObjectRegistry::Create(object.ElementName()));
  if (!fresh) {
    if (error) *error = std::string("class ") + object.ClassName() + " is not registered";
    return false;
  }
  if (!ReadInto<Form>(in, *fresh, error)) return false;
  // Reached only after the whole input was accepted. Members whose keys were absent are handed
  // over as the fresh object had them, not as the target did.
  object.Assign(*fresh);
  return true;
}

}  // namespace

namespace vxjson {

bool FromJson(const json& in, CVXObject& object, std::string* error) { return ReadObject<NlohmannForm>(in, object, error); }

// Skips the intermediate object that FromJson goes through: the caller passes a newly made one and
// should drop it when this returns false, as it may be partly filled.
bool FillFromJson(const InPlaceJson::Value& in, CVXObject& fresh, std::string* error) {
  return ReadInto<InPlaceForm>(in, fresh, error);
}

}  // namespace vxjson
