// Reading what the user gives n27: files or stdin, whole or a line at a time.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <istream>
#include <string>
#include <string_view>

#include "vxhost/file_path.h"

namespace n27 {

// The most an input that n27 reads whole (a passwords file, a scales file, a simulator's
// state) may hold: far more than any of them needs, and well within memory. Packet, record
// and object files are read piece by piece instead, and their bounds are per line or per
// element.
inline constexpr size_t kInputLimit = 256u << 20;  // 256 MiB
// The most one line of a packet or record file may hold: far more than the hex of the
// largest datagram (65,507 bytes).
inline constexpr size_t kLineLimit = 1u << 20;  // 1 MiB
// What the readers of an input read from it at a time.
inline constexpr size_t kInputPieceSize = 1u << 16;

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

// A character of the input as a message about it shows it: itself when printable, else its
// code, so that a message never carries control bytes to the terminal.
std::string ShownCharacter(char c);

// Paths from and to the host's UTF-8 texts, on every platform.
using vxhost::FilePath;
using vxhost::PathText;

}  // namespace n27
