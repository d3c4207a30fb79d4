#include "driver/json_input.h"

#include <algorithm>

#include "driver/errors.h"

namespace n27 {
namespace {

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
  m_buffer.resize(at + kInputPieceSize);
  const size_t got = m_in.Read(m_buffer.data() + at, kInputPieceSize);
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
    Malformed(start, c < 0 ? "the input ends inside the array" : std::string("expected a value, found ") + ShownCharacter(static_cast<char>(c)));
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

nlohmann::json ParseJson(std::string_view text, const std::string& where) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) throw InputError(where + ": empty input");
  return ParseJsonAt(text, where, TextPosition{});
}

}  // namespace n27
