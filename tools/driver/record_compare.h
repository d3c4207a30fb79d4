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
  NotCarried,        // a member the record does not carry back
  OwnForm,           // a value the record keeps in a form of its own (a code read back as another)
};
const char* FieldChangeWord(FieldChangeKind kind);

struct FieldChange {
  std::string field;  // the key path in the JSON form: "Descriptions[0].Text"
  FieldChangeKind kind;
  nlohmann::json sent;
  nlohmann::json held;  // what the scale holds instead
};

// Which differences count: those that change the data the scale holds (a preflight), or
// every field that does not read back as sent (a read-back, which also names members the
// record does not carry and codes it keeps in a form of its own).
enum class ChangeScope { HeldData, EveryField };

// The changes a record makes to `sent` (both in their JSON form), in key order. With
// HeldData, members the record does not carry back, and codes it keeps in a form of its own
// (a unit of measure that reads back as another code), are no change. List entries are
// paired with the entry read back that agrees with them in the most fields. `charset` is
// the one the texts travel in.
std::vector<FieldChange> ChangesAfterRecord(const nlohmann::json& sent, const nlohmann::json& held,
                                            const std::string& charset, ChangeScope scope = ChangeScope::HeldData);

}  // namespace n27
