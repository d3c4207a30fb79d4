// A JSON text parsed where it lies into a flat list of its values, for a program that reads
// many small objects (an item file of a whole chain): no value is allocated on its own, and
// the list is kept from one text to the next.
//
// It takes only what nlohmann's parser reads to the very same value, and leaves everything
// else to that parser, which also words the refusal of a malformed text: a text it does not
// take (malformed, nesting deeper than any host object, a number that no double holds or
// that it would read otherwise, a lone UTF-16 surrogate) is parsed again by nlohmann.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vxhost/object.h"

namespace vxjson {

class VXHOST_API InPlaceJson {
 public:
  // The kinds of value, numbers as nlohmann tells them apart: "unsigned" is an integer written
  // without a sign, "integer" one written with it, "real" the rest.
  enum class Kind : uint8_t { Null, Boolean, Unsigned, Integer, Real, String, Array, Object };
  struct Value {
    Kind kind = Kind::Null;
    bool boolean = false;
    uint32_t span = 1;       // this value and all inside it: the next one of its container is span on
    uint32_t count = 0;      // an array's elements, an object's members (a key given twice counts twice)
    std::string_view key;    // its key, when it is a member of an object
    std::string_view text;   // a string's text, a NUL byte after it
    uint64_t unsignedValue = 0;
    int64_t integerValue = 0;
    double realValue = 0;
  };
  // Host objects nest a few levels; a text nesting deeper is left to nlohmann, so that no
  // depth can exhaust the stack of this parser, which recurses.
  static constexpr size_t kMostDepth = 64;

  // Parses a copy of text, kept with the values until the next parse: its strings are
  // unescaped where they lie in the copy. False when it leaves the text to nlohmann.
  bool Parse(std::string_view text);
  // The value parsed last; the values inside a container follow it.
  const Value& root() const { return m_values.front(); }

  // The parser's events become values through this, which sees the list.
  friend class InPlaceBuilder;

 private:
  std::string m_text;  // the copy parsed
  std::vector<Value> m_values;
  std::vector<uint32_t> m_open;  // the containers not yet closed, outermost first
};

// Fills an object just made, which holds nothing yet, in place: without the copy that keeps
// FromJson's target as it was on a refusal. A refused object is left part-filled, to be
// thrown away. The same object, or the same refusal, as FromJson gives for the same text.
VXHOST_API bool FillFromJson(const InPlaceJson::Value& json, CVXObject& fresh, std::string* error);

}  // namespace vxjson
