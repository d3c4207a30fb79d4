#include "driver/input_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "driver/errors.h"

namespace n27 {
namespace {

bool IsStdin(const std::string& path) { return path.empty() || path == "-"; }

InputError TooLarge(const std::string& name, size_t limit) {
  return InputError(name + ": larger than " + std::to_string(limit) + " bytes, the most n27 reads as one input");
}

}  // namespace

std::string InputName(const std::string& path) { return IsStdin(path) ? "stdin" : path; }

std::string ShownCharacter(char c) {
  const auto code = static_cast<unsigned char>(c);
  if (code >= 0x20 && code < 0x7F) return std::string("'") + c + "'";
  static const char kDigits[] = "0123456789abcdef";
  return std::string("byte 0x") + kDigits[code >> 4] + kDigits[code & 15];
}

InputStream::InputStream(const std::string& path) : m_name(InputName(path)), m_in(&std::cin) {
  if (IsStdin(path)) return;
  std::error_code error;
  if (std::filesystem::is_directory(FilePath(path), error)) throw InputError(path + ": is a folder, not a file");
  m_file.open(FilePath(path), std::ios::binary);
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
  const std::filesystem::path file = FilePath(path);
  if (!IsStdin(path) && std::filesystem::is_regular_file(file, error) && std::filesystem::file_size(file, error) > limit)
    throw TooLarge(path, limit);
  InputStream in(path);
  // Read in pieces, so that an endless source (a device, a pipe) is refused at the limit.
  std::string contents;
  std::vector<char> piece(kInputPieceSize);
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
    m_buffer.resize(at + kInputPieceSize);
    const size_t got = m_in.Read(m_buffer.data() + at, kInputPieceSize);
    m_buffer.resize(at + got);
    m_ended = got == 0;
  }
  throw InputError(name() + " line " + std::to_string(m_number + 1) + ": longer than " + std::to_string(m_limit) +
                   " bytes, the most n27 reads as one line");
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

}  // namespace n27
