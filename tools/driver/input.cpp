#include "driver/input.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "driver/errors.h"

namespace n27 {
namespace {

// A character as a message shows it: itself when printable, else its code.
std::string Shown(char c) {
  const auto code = static_cast<unsigned char>(c);
  if (code >= 0x20 && code < 0x7F) return std::string("'") + c + "'";
  static const char kDigits[] = "0123456789abcdef";
  return std::string("byte 0x") + kDigits[code >> 4] + kDigits[code & 15];
}

bool IsStdin(const std::string& path) { return path.empty() || path == "-"; }

// What is read from an input at a time.
constexpr size_t kPieceSize = 1u << 16;

InputError TooLarge(const std::string& name, size_t limit) {
  return InputError(name + ": larger than " + std::to_string(limit) + " bytes, the most n27 reads as one input");
}

// What each byte is in hex input: a digit's value, a separator, or neither.
constexpr uint8_t kSeparator = 16;
constexpr uint8_t kNotHex = 17;
constexpr std::array<uint8_t, 256> kHexKinds = [] {
  std::array<uint8_t, 256> kinds{};
  kinds.fill(kNotHex);
  for (int c = '0'; c <= '9'; ++c) kinds[c] = static_cast<uint8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) kinds[c] = static_cast<uint8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) kinds[c] = static_cast<uint8_t>(c - 'A' + 10);
  for (char c : {' ', '\t', ':', '-', '\r'}) kinds[static_cast<unsigned char>(c)] = kSeparator;
  return kinds;
}();

// The text of a JSON value that starts at `at` in the input `where`. A syntax error is named
// by its line and column in the input, with the parser's own words for it.
nlohmann::json ParseJsonAt(std::string_view text, const std::string& where, TextPosition at) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    // The parser counts the byte it stopped at from 1; the end of the text is one past it.
    at.Across(text.substr(0, std::min<size_t>(e.byte == 0 ? 0 : e.byte - 1, text.size())));
    // Its message reads "[json.exception.parse_error.101] parse error at line 1, column 2: WHAT".
    const std::string message = e.what();
    const size_t words = message.find(": ", message.find("column"));
    throw InputError(where + " line " + std::to_string(at.line) + ", column " + std::to_string(at.column) + ": malformed JSON" +
                     (words == std::string::npos ? std::string() : ": " + message.substr(words + 2)));
  } catch (const nlohmann::json::exception& e) {
    // Numbers that no double holds (1e400) are refused here rather than made infinite.
    throw InputError(where + ": " + (e.id == 406 ? std::string("a number out of range") : std::string("unreadable JSON")));
  }
}

}  // namespace

std::string InputName(const std::string& path) { return IsStdin(path) ? "stdin" : path; }

std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

InputStream::InputStream(const std::string& path) : m_name(InputName(path)), m_in(&std::cin) {
  if (IsStdin(path)) return;
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) throw InputError(path + ": is a folder, not a file");
  m_file.open(path, std::ios::binary);
  if (!m_file) throw InputError("cannot read " + path + ": " + std::strerror(errno));
  m_in = &m_file;
}

size_t InputStream::Read(char* buffer, size_t size) {
  if (!*m_in) return 0;
  m_in->read(buffer, static_cast<std::streamsize>(size));
  if (m_in->bad()) throw InputError("cannot read " + m_name);
  return static_cast<size_t>(m_in->gcount());
}

std::string ReadInput(const std::string& path, size_t limit) {
  std::error_code error;
  if (!IsStdin(path) && std::filesystem::is_regular_file(path, error) && std::filesystem::file_size(path, error) > limit)
    throw TooLarge(path, limit);
  InputStream in(path);
  // Read in pieces, so that an endless source (a device, a pipe) is refused at the limit.
  std::string contents;
  std::vector<char> piece(kPieceSize);
  while (const size_t got = in.Read(piece.data(), piece.size())) {
    if (contents.size() + got > limit) throw TooLarge(in.name(), limit);
    contents.append(piece.data(), got);
  }
  return contents;
}

LineReader::LineReader(const std::string& path, size_t lineLimit) : m_in(path), m_limit(lineLimit) {}

LineReader::LineReader(std::istream& in, std::string name, size_t lineLimit)
    : m_in(in, std::move(name)), m_limit(lineLimit) {}

bool LineReader::Next(std::string_view& line) {
  size_t searched = m_begin;
  for (;;) {
    const size_t end = m_buffer.find('\n', searched);
    if (end != std::string::npos || (m_ended && m_begin < m_buffer.size())) {
      const size_t stop = end == std::string::npos ? m_buffer.size() : end;
      if (stop - m_begin > m_limit) break;
      line = std::string_view(m_buffer).substr(m_begin, stop - m_begin);
      m_begin = end == std::string::npos ? stop : end + 1;
      ++m_number;
      return true;
    }
    if (m_ended) return false;
    if (m_buffer.size() - m_begin > m_limit) break;
    // Keep the unread part and read the next piece behind it.
    m_buffer.erase(0, m_begin);
    m_begin = 0;
    searched = m_buffer.size();
    const size_t at = m_buffer.size();
    m_buffer.resize(at + kPieceSize);
    const size_t got = m_in.Read(m_buffer.data() + at, kPieceSize);
    m_buffer.resize(at + got);
    m_ended = got == 0;
  }
  throw InputError(name() + " line " + std::to_string(m_number + 1) + ": longer than " + std::to_string(m_limit) +
                   " bytes, the most n27 reads as one line");
}

JsonArrayReader::JsonArrayReader(const std::string& path, std::string what, size_t elementLimit)
    : m_in(path), m_what(std::move(what)), m_limit(elementLimit) {}

JsonArrayReader::JsonArrayReader(std::istream& in, std::string name, std::string what, size_t elementLimit)
    : m_in(in, std::move(name)), m_what(std::move(what)), m_limit(elementLimit) {}

int JsonArrayReader::Peek() {
  if (m_next < m_buffer.size()) return static_cast<unsigned char>(m_buffer[m_next]);
  if (m_ended) return -1;
  // Let go of what was read before the element being scanned, then read the next piece.
  m_buffer.erase(0, m_keep);
  m_next -= m_keep;
  m_keep = 0;
  const size_t at = m_buffer.size();
  m_buffer.resize(at + kPieceSize);
  const size_t got = m_in.Read(m_buffer.data() + at, kPieceSize);
  m_buffer.resize(at + got);
  m_ended = got == 0;
  return got == 0 ? -1 : static_cast<unsigned char>(m_buffer[m_next]);
}

void JsonArrayReader::Advance() {
  if (m_buffer[m_next++] == '\n') {
    ++m_at.line;
    m_at.column = 1;
  } else {
    ++m_at.column;
  }
}

void JsonArrayReader::SkipSpace() {
  for (int c = Peek(); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = Peek()) Advance();
  m_keep = m_next;
}

void JsonArrayReader::Open() {
  // A byte order mark may lead the text, as editors on Windows write it.
  static const std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  for (size_t i = 0; i < kByteOrderMark.size() && Peek() == static_cast<unsigned char>(kByteOrderMark[i]); ++i) Advance();
  m_at.column = 1;
  SkipSpace();
  const int first = Peek();
  if (first < 0) throw InputError(name() + ": empty input");
  if (first != '[') throw InputError(name() + ": expected a JSON array of " + m_what);
  Advance();
  m_state = State::First;
}

void TextPosition::Across(std::string_view text) {
  const size_t lastNewline = text.rfind('\n');
  if (lastNewline == std::string_view::npos) {
    column += text.size();
  } else {
    line += static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    column = text.size() - lastNewline;
  }
}

void JsonArrayReader::Passed(size_t end) {
  m_at.Across(std::string_view(m_buffer).substr(m_next, end - m_next));
  m_next = end;
}

void JsonArrayReader::ScanElement() {
  size_t depth = 0;
  bool inText = false;
  bool escaped = false;
  while (Peek() >= 0) {
    const char* bytes = m_buffer.data();
    size_t i = m_next;
    for (; i < m_buffer.size(); ++i) {
      const char c = bytes[i];
      if (inText) {
        if (escaped) {
          escaped = false;
          continue;
        }
        // Most of an element is text: run to the next quote or backslash.
        while (i < m_buffer.size() && bytes[i] != '"' && bytes[i] != '\\') ++i;
        if (i == m_buffer.size()) break;
        if (bytes[i] == '\\') {
          escaped = true;
          continue;
        }
        inText = false;
        if (depth > 0) continue;
        return Passed(i + 1);  // a text that is the element itself
      }
      if (c == '"') {
        inText = true;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (depth == 0) return Passed(i);  // the array's end, or a bracket out of place
        if (--depth == 0) return Passed(i + 1);
      } else if (depth == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
        return Passed(i);
      }
    }
    Passed(i);
    if (m_next - m_keep > m_limit) return;  // Next refuses it
  }
}

void JsonArrayReader::CheckEnd() {
  SkipSpace();
  if (Peek() >= 0) Malformed(m_at, "unexpected text after the array");
  m_state = State::Done;
}

const JsonElement* JsonArrayReader::Next() {
  if (m_state == State::Start) Open();
  if (m_state == State::Done) return nullptr;
  SkipSpace();
  if (m_state == State::AfterElement) {
    const int c = Peek();
    if (c == ']') {
      Advance();
      CheckEnd();
      return nullptr;
    }
    if (c != ',') Malformed(m_at, c < 0 ? "the input ends inside the array" : "expected ',' or ']' after an element");
    Advance();
    SkipSpace();
  } else if (Peek() == ']') {
    Advance();
    CheckEnd();
    return nullptr;
  }
  const TextPosition start = m_at;
  ScanElement();
  const std::string_view text = std::string_view(m_buffer).substr(m_keep, m_next - m_keep);
  if (text.size() > m_limit)
    throw InputError(name() + ": an array element larger than " + std::to_string(m_limit) +
                     " bytes, the most n27 reads as one object");
  if (text.empty()) {
    const int c = Peek();
    Malformed(start, c < 0 ? "the input ends inside the array" : std::string("expected a value, found ") + Shown(static_cast<char>(c)));
  }
  Parse(text, start);
  m_state = State::AfterElement;
  return &m_element;
}

void JsonArrayReader::Parse(std::string_view text, TextPosition at) {
  if (m_inPlace.Parse(text)) {
    m_element.inPlace = &m_inPlace.root();
    return;
  }
  // What the fast parser leaves, nlohmann parses, or refuses in its own words.
  m_element.inPlace = nullptr;
  m_element.parsed = ParseJsonAt(text, name(), at);
}

void JsonArrayReader::Malformed(const TextPosition& at, const std::string& what) const {
  throw InputError(name() + " line " + std::to_string(at.line) + ", column " + std::to_string(at.column) +
                   ": malformed JSON: " + what);
}

std::string MemoryTooLarge(uint64_t size) {
  return std::to_string(size) + " bytes, more than the " + std::to_string(kMaxMemorySize) +
         " bytes that the scale's 32-bit block addresses reach";
}

uint64_t MemoryImageSize(const std::string& path, const std::string& option) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) throw InputError(option + " " + path + ": no such file");
  if (status.type() == std::filesystem::file_type::directory) throw InputError(option + " " + path + ": is a folder, not a file");
  if (status.type() != std::filesystem::file_type::regular) throw InputError(option + " " + path + ": not a regular file");
  const uint64_t size = std::filesystem::file_size(path, error);
  if (error) throw InputError(option + " " + path + ": " + error.message());
  if (size > kMaxMemorySize) throw InputError(option + " " + path + ": " + MemoryTooLarge(size));
  return size;
}

std::vector<uint8_t> ReadMemoryImage(const std::string& path, const std::string& option) {
  std::vector<uint8_t> bytes(MemoryImageSize(path, option));
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in || static_cast<size_t>(in.gcount()) != bytes.size()) throw InputError(option + " " + path + ": cannot read it");
  return bytes;
}

nlohmann::json ParseJson(std::string_view text, const std::string& where) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) throw InputError(where + ": empty input");
  return ParseJsonAt(text, where, TextPosition{});
}

std::vector<uint8_t> ParseHex(std::string_view text, const std::string& where) {
  std::vector<uint8_t> bytes(text.size() / 2);
  size_t count = 0;
  int high = -1;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t kind = kHexKinds[static_cast<unsigned char>(text[i])];
    if (kind == kSeparator) continue;
    if (kind == kNotHex)
      throw InputError(where + ", column " + std::to_string(i + 1) + ": " + Shown(text[i]) + " is not a hex digit");
    if (high < 0) {
      high = kind;
    } else {
      bytes[count++] = static_cast<uint8_t>(high << 4 | kind);
      high = -1;
    }
  }
  if (high >= 0) throw InputError(where + ": odd number of hex digits");
  bytes.resize(count);
  return bytes;
}

void AppendHex(std::span<const uint8_t> bytes, std::string& out) {
  static const char kDigits[] = "0123456789abcdef";
  const size_t at = out.size();
  out.resize(at + bytes.size() * 2);
  char* digit = out.data() + at;
  for (uint8_t b : bytes) {
    *digit++ = kDigits[b >> 4];
    *digit++ = kDigits[b & 15];
  }
}

std::string ToHex(std::span<const uint8_t> bytes) {
  std::string out;
  AppendHex(bytes, out);
  return out;
}

}  // namespace n27
