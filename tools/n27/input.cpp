#include "n27/input.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "n27/cli.h"

namespace n27 {
namespace {

// A character as a message shows it: itself when printable, else its code.
std::string Shown(char c) {
  // Unsigned, so that a byte from 0x80 up does not become a negative index into kDigits: 0xEF
  // shows as "byte 0xef".
  const auto code = static_cast<unsigned char>(c);
  if (code >= 0x20 && code < 0x7F) return std::string("'") + c + "'";
  static const char kDigits[] = "0123456789abcdef";
  return std::string("byte 0x") + kDigits[code >> 4] + kDigits[code & 15];
}

bool IsStdin(const std::string& path) { return path.empty() || path == "-"; }

InputError TooLarge(const std::string& name, size_t limit) {
  return InputError(name + ": larger than " + std::to_string(limit) + " bytes, the most n27 reads as one input");
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string InputName(const std::string& path) { return IsStdin(path) ? "stdin" : path; }

std::string PathText(const std::filesystem::path& path) {
  // u8string gives char8_t units, which std::string does not accept directly, so they are copied
  // one by one.
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string ReadInput(const std::string& path, size_t limit) {
  const std::string name = InputName(path);
  std::error_code error;
  if (!IsStdin(path) && std::filesystem::is_directory(path, error)) throw InputError(path + ": is a folder, not a file");
  if (!IsStdin(path) && std::filesystem::is_regular_file(path, error) && std::filesystem::file_size(path, error) > limit)
    throw TooLarge(name, limit);
  std::ifstream file;
  if (!IsStdin(path)) {
    file.open(path, std::ios::binary);
    if (!file) throw InputError("cannot read " + path + ": " + std::strerror(errno));
  }
  std::istream& in = IsStdin(path) ? std::cin : file;
  // Read in pieces, so that an endless source (a device, a pipe) is refused at the limit.
  std::string contents;
  std::vector<char> piece(1u << 16);
  while (in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    const auto got = static_cast<size_t>(in.gcount());
    if (contents.size() + got > limit) throw TooLarge(name, limit);
    contents.append(piece.data(), got);
  }
  if (in.bad()) throw InputError("cannot read " + name);
  return contents;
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
  // Has to come before the size test: on failure file_size returns the largest possible value,
  // which would be reported as a memory too large.
  if (error) throw InputError(option + " " + path + ": " + error.message());
  if (size > kMaxMemorySize) throw InputError(option + " " + path + ": " + MemoryTooLarge(size));
  return size;
}

std::vector<uint8_t> ReadMemoryImage(const std::string& path, const std::string& option) {
  std::vector<uint8_t> bytes(MemoryImageSize(path, option));
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Covers a failed open as well as a file that shrank after it was measured. An empty image
  // passes and gives an empty vector.
  if (!in || static_cast<size_t>(in.gcount()) != bytes.size()) throw InputError(option + " " + path + ": cannot read it");
  return bytes;
}

nlohmann::json ParseJson(const std::string& text, const std::string& where) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    throw InputError(where + ": malformed JSON at byte " + std::to_string(e.byte));
  } catch (const nlohmann::json::exception& e) {
    // Numbers that no double holds (1e400) are refused here rather than made infinite.
    throw InputError(where + ": " + (e.id == 406 ? std::string("a number out of range") : std::string("unreadable JSON")));
  }
}

std::vector<uint8_t> ParseHex(const std::string& text, const std::string& where) {
  std::vector<uint8_t> bytes;
  int high = -1;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == ':' || c == '-' || c == '\r') continue;
    const int digit = HexDigit(c);
    if (digit < 0) throw InputError(where + ", column " + std::to_string(i + 1) + ": " + Shown(c) + " is not a hex digit");
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<uint8_t>(high << 4 | digit));
      high = -1;
    }
  }
  if (high >= 0) throw InputError(where + ": odd number of hex digits");
  return bytes;
}

std::string ToHex(std::span<const uint8_t> bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace n27
