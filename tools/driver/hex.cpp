/*
 * Converts between bytes and hex text. ParseHex looks each character up in a table built at
 * compile time and pairs the digits into bytes; ToHex is AppendHex into an empty string.
 */
#include "driver/hex.h"

#include <array>

#include "driver/errors.h"
#include "driver/input_files.h"

namespace n27 {
namespace {

// What each byte is in hex input: a digit's value, a separator, or neither.
constexpr uint8_t kSeparator = 16;
constexpr uint8_t kNotHex = 17;
// Digit values take up 0 to 15, so both markers lie above them. A newline is not a separator and
// is refused.
constexpr std::array<uint8_t, 256> kHexKinds = [] {
  std::array<uint8_t, 256> kinds{};
  kinds.fill(kNotHex);
  for (int c = '0'; c <= '9'; ++c) kinds[c] = static_cast<uint8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) kinds[c] = static_cast<uint8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) kinds[c] = static_cast<uint8_t>(c - 'A' + 10);
  for (char c : {' ', '\t', ':', '-', '\r'}) kinds[static_cast<unsigned char>(c)] = kSeparator;
  return kinds;
}();

}  // namespace

std::vector<uint8_t> ParseHex(std::string_view text, const std::string& where) {
  // Half the text length is the most bytes it can give; the final resize cuts off what separators
  // left unused.
  std::vector<uint8_t> bytes(text.size() / 2);
  size_t count = 0;
  int high = -1;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t kind = kHexKinds[static_cast<unsigned char>(text[i])];
    if (kind == kSeparator) continue;
    if (kind == kNotHex)
      throw InputError(where + ", column " + std::to_string(i + 1) + ": " + ShownCharacter(text[i]) + " is not a hex digit");
    if (high < 0) {
      high = kind;
    } else {
      // "4f" gives 4 << 4 | 15 = 0x4f; a separator between the digits changes nothing, because
      // high is kept.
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
