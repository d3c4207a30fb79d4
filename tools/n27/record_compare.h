// What a scale record does to a host object: the object as sent against the object read back
// from its record, field by field. Both the preflight (`n27 check`) and a read-back after a
// download judge "what the scale holds" by it.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace n27 {

// How the record changed a field.
enum class FieldChangeKind {
  Cut,               // a text cut at its field's width, a number cut to its digits or bits
  NotRepresentable,  // a text the charset cannot represent: the field stays empty
  Saturated,         // a number held at the bound of its field
  Rounded,           // a real rounded to the digits its field keeps
};
const char* FieldChangeWord(FieldChangeKind kind);

struct FieldChange {
  std::string field;  // the key path in the JSON form: "Descriptions[0].Text"
  FieldChangeKind kind;
  nlohmann::json sent;
  nlohmann::json held;  // what the scale holds instead
};

// The changes a record makes to `sent` (both in their JSON form), in key order. Members the
// record does not carry back, and codes it keeps in a form of its own (a unit of measure
// that reads back as another code), are no change; list entries are paired with the entry
// read back that agrees with them in the most fields. `charset` is the one the texts
// travel in.
std::vector<FieldChange> ChangesAfterRecord(const nlohmann::json& sent, const nlohmann::json& held,
                                            const std::string& charset);

}  // namespace n27
