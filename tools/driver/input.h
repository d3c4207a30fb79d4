// Reading what the user gives n27: files or stdin, hex bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <istream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include "vxhost/json_in_place.h"

namespace n27 {

// The most an input that n27 reads whole (a passwords file, a scales file, a simulator's
// state) may hold: far more than any of them needs, and well within memory. Packet, record
// and object files are read piece by piece instead, and their bounds are per line or per
// element, below.
inline constexpr size_t kInputLimit = 256u << 20;  // 256 MiB
// The most one line of a packet or record file may hold: far more than the hex of the
// largest datagram (65,507 bytes).
inline constexpr size_t kLineLimit = 1u << 20;  // 1 MiB
// The most one element of a JSON array of objects may hold: far more than any object of
// master data.
inline constexpr size_t kElementLimit = 16u << 20;  // 16 MiB

// A file, or stdin for "" and "-", read piece by piece. Throws InputError naming it when it
// is a folder or cannot be opened or read.
class InputStream {
 public:
  explicit InputStream(const std::string& path);
  // A stream the caller holds, named `name` in messages.
  InputStream(std::istream& in, std::string name) : m_name(std::move(name)), m_in(&in) {}
  // Up to `size` bytes into buffer; 0 at the end.
  size_t Read(char* buffer, size_t size);
  const std::string& name() const { return m_name; }

 private:
  std::string m_name;
  std::ifstream m_file;
  std::istream* m_in;
};

// The whole file, or stdin for "" and "-". Throws InputError naming the file when it cannot
// be read, is a folder, or holds more than `limit` bytes (then nothing past the limit is read).
std::string ReadInput(const std::string& path, size_t limit = kInputLimit);
// The name of the input in messages ("stdin" or the path).
std::string InputName(const std::string& path);

// The lines of a file or stdin one at a time, so that an input of any length is read in the
// memory of one line.
class LineReader {
 public:
  explicit LineReader(const std::string& path, size_t lineLimit = kLineLimit);
  LineReader(std::istream& in, std::string name, size_t lineLimit = kLineLimit);
  // The next line without its newline; false at the end. The view holds until the next
  // call. Throws InputError for a line longer than the limit.
  bool Next(std::string_view& line);
  // The number of the line last given, from 1.
  size_t number() const { return m_number; }
  const std::string& name() const { return m_in.name(); }

 private:
  InputStream m_in;
  size_t m_limit;
  std::string m_buffer;
  size_t m_begin = 0;  // where the unread bytes start
  size_t m_number = 0;
  bool m_ended = false;
};

// A place in a text, both counted from 1; a column counts bytes.
struct TextPosition {
  size_t line = 1;
  size_t column = 1;
  // Moves past `text`.
  void Across(std::string_view text);
};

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

// A path as the host's UTF-8 text, on every platform (a Windows path is UTF-16 inside).
std::string PathText(const std::filesystem::path& path);

// A scale's backup memory starts at 0x40000, and its blocks are named by 32-bit addresses:
// no image of it can be larger than what lies between.
inline constexpr uint64_t kMemoryStartAddress = 0x40000;
inline constexpr uint64_t kMaxMemorySize = (uint64_t{1} << 32) - kMemoryStartAddress;
// The message for a memory larger than that.
std::string MemoryTooLarge(uint64_t size);

// The size of a memory image file given with `option`; throws InputError when it is
// missing, a folder or not a regular file, or larger than a scale's memory.
uint64_t MemoryImageSize(const std::string& path, const std::string& option);
// Its bytes, after the same checks.
std::vector<uint8_t> ReadMemoryImage(const std::string& path, const std::string& option);

// The JSON text as a value; throws InputError naming `where` and what is wrong (a syntax
// error and its line and column, an empty text, a number out of range).
nlohmann::json ParseJson(std::string_view text, const std::string& where);

// Hex bytes in upper or lower case; spaces, tabs, colons and dashes are ignored. Throws
// InputError naming `where` and the column of a character that is not hex, or an odd count.
std::vector<uint8_t> ParseHex(std::string_view text, const std::string& where);
// Lower-case hex without separators.
std::string ToHex(std::span<const uint8_t> bytes);
// The same, appended to out.
void AppendHex(std::span<const uint8_t> bytes, std::string& out);

}  // namespace n27
