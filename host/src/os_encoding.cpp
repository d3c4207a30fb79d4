// Charset conversion of the host's operating-system layer. The conversion itself is the
// platform's (iconv on Linux, the code pages on Windows); the rules of what is converted
// and handed out are the same on both.
#include <cstring>
#include <limits>
#include <string>

#include "os_platform.h"
#include "vxhost/os.h"

namespace {

constexpr const char* kUtf8 = "UTF-8";

// Converts length bytes into a new[] NUL-terminated text. A sequence that is invalid or
// cut short fails the whole text: a half-converted name on a scale label is worse than none.
int Convert(const char* input, size_t length, const char* from, const char* to, char** out) {
  if (out == nullptr) return -1;
  *out = nullptr;
  if (input == nullptr || from == nullptr || to == nullptr) return -1;
  std::string converted;
  if (!vxhost::platform::ConvertCharset(input, length, from, to, &converted)) return -1;
  if (converted.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return -1;
  *out = new char[converted.size() + 1];
  std::memcpy(*out, converted.data(), converted.size());
  (*out)[converted.size()] = '\0';
  return static_cast<int>(converted.size());
}

}  // namespace

int COsEncoding::UTF8ToAnsi(const char* utf8, const char* charset, char** out) {
  return Convert(utf8, utf8 ? std::strlen(utf8) : 0, kUtf8, charset, out);
}

int COsEncoding::AnsiToUTF8(const char* text, int length, const char* charset, char** out) {
  if (text == nullptr || length < 0) return AnsiToUTF8(text, charset, out);
  // Stops at the first zero byte, so nothing after it is read.
  const void* zero = std::memchr(text, 0, static_cast<size_t>(length));
  const size_t bytes = zero ? static_cast<size_t>(static_cast<const char*>(zero) - text) : static_cast<size_t>(length);
  return Convert(text, bytes, charset, kUtf8, out);
}

int COsEncoding::AnsiToUTF8(const char* text, const char* charset, char** out) {
  return Convert(text, text ? std::strlen(text) : 0, charset, kUtf8, out);
}
