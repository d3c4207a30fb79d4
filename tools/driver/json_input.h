// Reading JSON that the user gives n27: a whole text, or a file's array one element at a time.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include "driver/input_files.h"
#include "vxhost/json_in_place.h"

namespace n27 {

// The most one element of a JSON array of objects may hold: far more than any object of
// master data.
inline constexpr size_t kElementLimit = 16u << 20;  // 16 MiB

// An element of a streamed JSON array, parsed: in place when the fast parser takes it (every
// well-formed element as host objects are written), else by nlohmann.
struct JsonElement {
  const vxjson::InPlaceJson::Value* inPlace = nullptr;  // null: the element is `parsed`
  nlohmann::json parsed;
};

// The elements of a file or stdin that holds one JSON array, parsed one at a time, so that
// an array of any length is read in the memory of one element. Malformed JSON is refused
// with its line and column and nlohmann's words for what is wrong, an input with nothing in
// it as empty, anything else than an array as "expected a JSON array of `what`".
class JsonArrayReader {
 public:
  JsonArrayReader(const std::string& path, std::string what, size_t elementLimit = kElementLimit);
  JsonArrayReader(std::istream& in, std::string name, std::string what, size_t elementLimit = kElementLimit);
  JsonArrayReader(const JsonArrayReader&) = delete;
  JsonArrayReader& operator=(const JsonArrayReader&) = delete;
  // The next element, valid until the next call; null after the array's end (once the rest
  // of the input is checked to hold nothing more). Throws InputError.
  const JsonElement* Next();
  const std::string& name() const { return m_in.name(); }

 private:
  int Peek();  // the next byte, -1 at the end
  void Advance();
  void SkipSpace();
  void Open();
  void ScanElement();
  // Moves past the buffer's bytes up to `end`, counting their lines and columns.
  void Passed(size_t end);
  void CheckEnd();
  [[noreturn]] void Malformed(const TextPosition& at, const std::string& what) const;
  void Parse(std::string_view text, TextPosition at);

  InputStream m_in;
  std::string m_what;
  size_t m_limit;
  std::string m_buffer;
  size_t m_next = 0;  // the next byte in the buffer
  size_t m_keep = 0;  // bytes from here on stay in the buffer when it is refilled
  bool m_ended = false;
  TextPosition m_at;
  enum class State { Start, First, AfterElement, Done } m_state = State::Start;
  // The element as the fast parser read it, its memory kept from one element to the next.
  vxjson::InPlaceJson m_inPlace;
  JsonElement m_element;
};

// The JSON text as a value; throws InputError naming `where` and what is wrong (a syntax
// error and its line and column, an empty text, a number out of range).
nlohmann::json ParseJson(std::string_view text, const std::string& where);

}  // namespace n27
