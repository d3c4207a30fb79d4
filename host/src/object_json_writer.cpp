// JSON form of data objects, through the member visitor: the writer of nlohmann values and
// their one-line text.
#include "vxhost/object_json.h"

#include <string>
#include <string_view>
#include <vector>

#include "object_json_form.h"
#include "object_time.h"

namespace {

using nlohmann::json;
using vxjson_form::kClassKey;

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

}  // namespace

namespace vxjson {

json ToJson(CVXObject& object) {
  json out = json::object();
  Writer writer(out);
  object.Accept(writer);
  return out;
}

std::string Dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace vxjson
