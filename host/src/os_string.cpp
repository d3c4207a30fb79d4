// Text comparison, copying and integer conversion of the host's operating-system layer.
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "vxhost/os.h"

namespace {

// ASCII only: callback names and charset names are ASCII, and a locale-dependent fold
// would make the same comparison answer differently on different machines.
unsigned char FoldAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c; }

int Sign(int difference) { return (difference > 0) - (difference < 0); }

}  // namespace

int COsString::Compare(const char* a, const char* b, bool caseSensitive) {
  if (a == nullptr || b == nullptr) return (a != nullptr) - (b != nullptr);
  // Every callback is dispatched by name: the library's comparison is the fast one.
  if (caseSensitive) return Sign(std::strcmp(a, b));
  const auto* left = reinterpret_cast<const unsigned char*>(a);
  const auto* right = reinterpret_cast<const unsigned char*>(b);
  for (;; ++left, ++right) {
    const unsigned char l = caseSensitive ? *left : FoldAscii(*left);
    const unsigned char r = caseSensitive ? *right : FoldAscii(*right);
    if (l != r || l == 0) return Sign(l - r);
  }
}

int COsString::Copy(const char* text, char** copy) {
  if (copy == nullptr) return -1;
  *copy = nullptr;
  if (text == nullptr) return -1;  // nothing to copy, so no length to report
  const size_t length = std::strlen(text);
  if (length > static_cast<size_t>(std::numeric_limits<int>::max())) return -1;
  *copy = new char[length + 1];
  std::memcpy(*copy, text, length + 1);
  return static_cast<int>(length);
}

bool COsConverter::StringToInt32(const char* text, int32_t* value) {
  if (text == nullptr || value == nullptr) return false;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  if (*text == '\0') return false;
  // The magnitude of INT32_MIN is one more than INT32_MAX; accumulate in 64 bits and stop
  // as soon as the bound is passed, so no digit count can overflow.
  const int64_t bound = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                 : std::numeric_limits<int32_t>::max();
  int64_t magnitude = 0;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
    magnitude = magnitude * 10 + (*text - '0');
    if (magnitude > bound) return false;
  }
  *value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return true;
}

std::string COsConverter::Int32ToString(int32_t value) { return std::to_string(value); }
