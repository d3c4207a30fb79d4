// Byte vectors written as hex in tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vxtest {

// "01 02-ff:0A" -> {1, 2, 255, 10}; spaces, dashes and colons are ignored.
inline std::vector<uint8_t> Hex(std::string_view text) {
  std::vector<uint8_t> bytes;
  int high = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;
    if (high < 0) {
      high = v;
    } else {
      bytes.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return bytes;
}

// hex followed by zero bytes up to size.
inline std::vector<uint8_t> Padded(std::string_view hex, size_t size) {
  std::vector<uint8_t> bytes = Hex(hex);
  bytes.resize(size, 0);
  return bytes;
}

inline std::string ToHex(const uint8_t* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    if (i) out += ' ';
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

inline std::string ToHex(const std::vector<uint8_t>& bytes) { return ToHex(bytes.data(), bytes.size()); }

}  // namespace vxtest
