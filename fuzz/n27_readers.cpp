// Feeds arbitrary text to n27's readers of what a user gives it: the JSON reader and the
// host objects of every table made from its elements, the streamed array and line readers,
// and the hex reader of packets and records. Each either gives a value or refuses with
// InputError; nothing else may happen. The in-place parser of streamed elements must agree
// with nlohmann on every text it takes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "driver/errors.h"
#include "driver/hex.h"
#include "driver/input_files.h"
#include "driver/json_input.h"
#include "vxhost/json_in_place.h"
#include "vxhost/object_json.h"
#include "vxhost/objects/exchange.h"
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

// The same text as a streamed array, with a small element bound so that it is met; each
// element made an item and a special price, as n27 makes its objects.
void ReadArray(const std::string& text) {
  std::istringstream in(text);
  n27::JsonArrayReader reader(in, "input", "objects", 256);
  try {
    while (const n27::JsonElement* element = reader.Next()) {
      for (CVXObject* (*make)() : {+[]() -> CVXObject* { return new CVXObjectItem(); },
                                   +[]() -> CVXObject* { return new CVXObjectSpecialPrice(); }}) {
        const std::unique_ptr<CVXObject> object(make());
        const bool made = element->inPlace ? vxjson::FillFromJson(*element->inPlace, *object, nullptr)
                                           : vxjson::FromJson(element->parsed, *object, nullptr);
        if (made) vxjson::Dump(vxjson::ToJson(*object));
      }
    }
  } catch (const n27::InputError&) {
  }
}

// The in-place parser takes only texts that nlohmann reads, and reads them to the same
// objects: anything else stops the fuzzer.
void CompareParsers(const std::string& text) {
  vxjson::InPlaceJson inPlace;
  if (!inPlace.Parse(text)) return;
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception&) {
    __builtin_trap();  // taken in place but refused by nlohmann
  }
  for (CVXObject* (*make)() : {+[]() -> CVXObject* { return new CVXObjectItem(); },
                               +[]() -> CVXObject* { return new CVXObjectDeviceTime(); },
                               +[]() -> CVXObject* { return new CVXObjectSpecialPrice(); }}) {
    const std::unique_ptr<CVXObject> filled(make()), viaNlohmann(make());
    std::string filledError, nlohmannError;
    const bool filledOk = vxjson::FillFromJson(inPlace.root(), *filled, &filledError);
    const bool nlohmannOk = vxjson::FromJson(parsed, *viaNlohmann, &nlohmannError);
    if (filledOk != nlohmannOk || filledError != nlohmannError) __builtin_trap();
    if (filledOk && vxjson::Dump(vxjson::ToJson(*filled)) != vxjson::Dump(vxjson::ToJson(*viaNlohmann))) __builtin_trap();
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
  CompareParsers(text);
  ReadHex(text);
  return 0;
}
