// The keys of a host object's JSON form with their types, from the member lists that the JSON
// form itself is written from.
#pragma once

#include <string>
#include <vector>

#include "vxhost/object.h"

namespace n27 {

struct ObjectField {
  std::string key;   // a path for members of children: "Descriptions[].Text", "Tares.TareIDs[].TareID"
  // "int8" to "int64" and "uint8" to "uint32" (enumerations as their integer), "real",
  // "boolean", "time", "text", "object", "list of objects", "list of integers", "list of texts"
  std::string type;
};

// Every member of the object's class in member order, each child's and list entry's members
// after it.
std::vector<ObjectField> FieldsOf(CVXObject& object);

// The object's first member: what names it among the table's objects.
std::string KeyOf(CVXObject& object);

}  // namespace n27
