// The JSON form of data objects: property names as keys, unset values and null texts left
// out, children nested, lists as arrays, enumerations as integers, times as objects.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "vxhost/object.h"

namespace vxjson {

VXHOST_API nlohmann::json ToJson(CVXObject& object);
// Fills object from a JSON object. False on an unknown key, a wrong type or a value out of
// its property's range; error then names the key path ("Descriptions[1].Type: ...").
VXHOST_API bool FromJson(const nlohmann::json& json, CVXObject& object, std::string* error);
// One line of JSON; bytes that are not UTF-8 (raw card numbers) become U+FFFD.
VXHOST_API std::string Dump(const nlohmann::json& json);

// A text member whose value stays off the output: every text member named `key`, at any
// depth, is written as `mask` instead.
struct MaskedText {
  const char* key;
  const char* mask;
};
// Appends Dump(ToJson(object)) to out, byte for byte, without building the value first:
// the form a program writes per object when it streams many.
VXHOST_API void AppendJson(CVXObject& object, std::string& out, const MaskedText* masked = nullptr);

}  // namespace vxjson
