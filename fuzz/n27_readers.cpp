// Feeds arbitrary text to n27's readers of what a user gives it: the JSON reader and the
// host objects of every table made from its elements, the streamed array and line readers,
// and the hex reader of packets and records. Each either gives a value or refuses with
// InputError; nothing else may happen.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "n27/cli.h"
#include "n27/input.h"
#include "vxhost/object_json.h"
#include "vxhost/objects/item.h"
#include "vxhost/objects/pricing.h"
#include "vxhost/objects/store.h"

namespace {

template <class T>
void MakeObjects(const nlohmann::json& array) {
  for (const nlohmann::json& element : array) {
    std::unique_ptr<CVXObject> object(T::CreateInstance(nullptr));
    std::string error;
    if (vxjson::FromJson(element, *object, &error)) vxjson::Dump(vxjson::ToJson(*object));
  }
}

void ReadJson(const std::string& text) {
  nlohmann::json json;
  try {
    json = n27::ParseJson(text, "input");
  } catch (const n27::InputError&) {
    return;
  }
  if (!json.is_array()) return;
  MakeObjects<CVXObjectItem>(json);
  MakeObjects<CVXObjectTare>(json);
  MakeObjects<CVXObjectPresetKey>(json);
  MakeObjects<CVXObjectSpecialPrice>(json);
  MakeObjects<CVXObjectMemberPrice>(json);
  MakeObjects<CVXObjectPaymentMethod>(json);
  MakeObjects<CVXObjectHeadingFoot>(json);
  MakeObjects<CVXObjectRunningMessage>(json);
  MakeObjects<CVXObjectStoreInfo>(json);
  MakeObjects<CVXObjectDelivery>(json);
  MakeObjects<CVXObjectUser>(json);
  MakeObjects<CVXObjectVIPInfo>(json);
}

// The same text as a streamed array, with a small element bound so that it is met.
void ReadArray(const std::string& text) {
  std::istringstream in(text);
  n27::JsonArrayReader reader(in, "input", "objects", 256);
  try {
    for (nlohmann::json element; reader.Next(element);) vxjson::Dump(element);
  } catch (const n27::InputError&) {
  }
}

void ReadHex(const std::string& text) {
  try {
    n27::ToHex(n27::ParseHex(text, "input"));
  } catch (const n27::InputError&) {
  }
  std::istringstream in(text);
  n27::LineReader lines(in, "input", 64);
  try {
    for (std::string_view line; lines.Next(line);) n27::ParseHex(line, "line");
  } catch (const n27::InputError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ReadJson(text);
  ReadArray(text);
  ReadHex(text);
  return 0;
}
