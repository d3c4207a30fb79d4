// A JSON text parsed in place by RapidJSON's event reader into a flat list of values.
#include "vxhost/json_in_place.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <rapidjson/reader.h>

namespace vxjson {
namespace {

using Kind = InPlaceJson::Kind;
using Value = InPlaceJson::Value;

// What this file asks of RapidJSON's reader: strings unescaped where they lie, numbers handed
// over as their text (to be read as nlohmann reads them), texts checked to be UTF-8, and the
// reader's recursive form. With these, and only with these, the reader never uses its own
// stack: that stack is pushed only to copy a string or a number out of a text it may not
// overwrite, and by the iterative form. The stack starts without memory, and Debian's
// RapidJSON 1.1.0 adds to its null pointer before its first allocation, so nothing here may
// ever push it.
constexpr unsigned kParseFlags =
    rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseValidateEncodingFlag;
static_assert((kParseFlags & (rapidjson::kParseIterativeFlag | rapidjson::kParseFullPrecisionFlag)) == 0);

// The reader's stack allocator: it is never asked for memory (above); if it ever were, the
// program stops rather than go on past a fault.
struct NoStack {
  void* Malloc(size_t) { std::abort(); }
  void* Realloc(void*, size_t, size_t) { std::abort(); }
  static void Free(void* block) { std::free(block); }  // only ever given the null it starts with
};
using Reader = rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, NoStack>;

// The longest number text read here; a longer one is left to nlohmann.
constexpr size_t kLongestNumber = 96;

// A number as nlohmann's lexer reads it: an integer without a fraction or exponent as a
// 64-bit one (unsigned when written without a sign), when it fits, else, like every other
// number, as strtod reads it. False for a number no double holds, which nlohmann refuses.
bool ReadNumber(std::string_view text, Value& value) {
  const char* end = text.data() + text.size();
  if (text.find_first_of(".eE") == std::string_view::npos) {
    if (text.front() == '-') {
      const auto [stop, error] = std::from_chars(text.data(), end, value.integerValue);
      if (error == std::errc() && stop == end) return value.kind = Kind::Integer, true;
    } else {
      const auto [stop, error] = std::from_chars(text.data(), end, value.unsignedValue);
      if (error == std::errc() && stop == end) return value.kind = Kind::Unsigned, true;
    }
  }
  if (text.size() > kLongestNumber) return false;
  char digits[kLongestNumber + 1];
  std::memcpy(digits, text.data(), text.size());
  digits[text.size()] = '\0';
  value.realValue = std::strtod(digits, nullptr);
  value.kind = Kind::Real;
  return std::isfinite(value.realValue);
}

// Whether an unescaped text holds a UTF-16 surrogate written as UTF-8 (0xED, then 0xA0 to
// 0xBF). The reader checks the text's own bytes and pairs a high surrogate escape with its low
// one, but writes a lone low surrogate escape ("\udc00") as such bytes, where nlohmann refuses it.
bool HoldsSurrogate(std::string_view text) {
  for (size_t at = text.find('\xED'); at != std::string_view::npos; at = text.find('\xED', at + 1))
    if (at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) >= 0xA0) return true;
  return false;
}

}  // namespace

// The reader's events, each made a value in the list; false stops the reader.
class InPlaceBuilder {
 public:
  explicit InPlaceBuilder(InPlaceJson& json) : m_json(json) {}

  bool Null() { return Add(Value{}); }
  bool Bool(bool b) {
    Value value;
    value.kind = Kind::Boolean;
    value.boolean = b;
    return Add(value);
  }
  // Numbers come as their text alone (kParseNumbersAsStringsFlag): these are never called.
  bool Int(int) { return false; }
  bool Uint(unsigned) { return false; }
  bool Int64(int64_t) { return false; }
  bool Uint64(uint64_t) { return false; }
  bool Double(double) { return false; }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    Value value;
    return ReadNumber({text, length}, value) && Add(value);
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    Value value;
    value.kind = Kind::String;
    value.text = {text, length};
    return !HoldsSurrogate(value.text) && Add(value);
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    m_key = {text, length};
    return !HoldsSurrogate(m_key);
  }
  bool StartObject() { return Open(Kind::Object); }
  bool EndObject(rapidjson::SizeType count) { return Close(count); }
  bool StartArray() { return Open(Kind::Array); }
  bool EndArray(rapidjson::SizeType count) { return Close(count); }

 private:
  bool Add(Value value) {
    value.key = std::exchange(m_key, {});
    m_json.m_values.push_back(value);
    return true;
  }
  bool Open(Kind kind) {
    if (m_json.m_open.size() >= InPlaceJson::kMostDepth) return false;
    m_json.m_open.push_back(static_cast<uint32_t>(m_json.m_values.size()));
    Value value;
    value.kind = kind;
    return Add(value);
  }
  bool Close(rapidjson::SizeType count) {
    Value& container = m_json.m_values[m_json.m_open.back()];
    container.count = count;
    container.span = static_cast<uint32_t>(m_json.m_values.size() - m_json.m_open.back());
    m_json.m_open.pop_back();
    return true;
  }

  InPlaceJson& m_json;
  std::string_view m_key;  // the key of the member whose value comes next
};

bool InPlaceJson::Parse(std::string_view text) {
  m_values.clear();
  m_open.clear();
  // The reader counts a text's bytes in 32 bits.
  if (text.size() >= UINT32_MAX) return false;
  // The reader stops at a NUL byte, so the copy ends in one. Its UTF-8 check takes all the
  // continuation bytes a lead byte announces before it looks at them, up to three, so that a
  // text ending in a lead byte is read up to two bytes past that NUL: these are NUL bytes too.
  m_text.assign(text);
  m_text.append(3, '\0');
  rapidjson::InsituStringStream in(m_text.data());
  InPlaceBuilder builder(*this);
  Reader reader;
  // A NUL byte inside the text ends it early for the reader: the whole text must have been read.
  return !reader.Parse<kParseFlags>(in, builder).IsError() && in.Tell() == text.size();
}

}  // namespace vxjson
