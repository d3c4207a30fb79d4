// Charset conversion of the host's operating-system layer. The conversion itself is the
// platform's (iconv on Linux, the code pages on Windows); the charsets, and the rules of
// what is converted and handed out, are the same on both.
#include <cstring>
#include <limits>
#include <string>

#include "os_platform.h"
#include "vxhost/os.h"

namespace {

using vxhost::platform::Charset;

// Every charset the host takes, each converted the same on both platforms: iconv's charset
// and the Windows code page of an entry give the same characters for the same bytes. Where a
// name means a family of charsets, it means the one the scales of that market print: the
// Windows code page (Shift_JIS as code page 932, whose 0x5C is the backslash; EUC-KR as 949
// and GB2312 as 936, each a superset of the standard charset that keeps its every character).
constexpr Charset kCharsets[] = {
    {"UTF-8", "UTF-8", 65001, false},           {"UTF8", "UTF-8", 65001, false},
    {"CP1250", "CP1250", 1250, false},          {"WINDOWS-1250", "CP1250", 1250, false},
    {"CP1251", "CP1251", 1251, false},          {"WINDOWS-1251", "CP1251", 1251, false},
    {"CP1252", "CP1252", 1252, false},          {"WINDOWS-1252", "CP1252", 1252, false},
    {"CP1253", "CP1253", 1253, false},          {"WINDOWS-1253", "CP1253", 1253, false},
    {"CP1254", "CP1254", 1254, false},          {"WINDOWS-1254", "CP1254", 1254, false},
    {"CP1255", "CP1255", 1255, false},          {"WINDOWS-1255", "CP1255", 1255, false},
    {"CP1256", "CP1256", 1256, false},          {"WINDOWS-1256", "CP1256", 1256, false},
    {"CP1257", "CP1257", 1257, false},          {"WINDOWS-1257", "CP1257", 1257, false},
    {"CP1258", "CP1258", 1258, false},          {"WINDOWS-1258", "CP1258", 1258, false},
    {"CP874", "CP874", 874, false},             {"ISO-8859-1", "ISO-8859-1", 28591, false},
    {"ISO-8859-2", "ISO-8859-2", 28592, false}, {"ISO-8859-5", "ISO-8859-5", 28595, false},
    {"ISO-8859-15", "ISO-8859-15", 28605, false}, {"KOI8-R", "KOI8-R", 20866, false},
    {"IBM037", "IBM037", 37, false},            {"CP037", "IBM037", 37, false},
    {"ASCII", "ASCII", 20127, false},           {"US-ASCII", "ASCII", 20127, false},
    {"CP932", "CP932", 932, true},             {"SHIFT_JIS", "CP932", 932, true},
    {"CP936", "CP936", 936, true},             {"GBK", "CP936", 936, true},
    {"GB2312", "CP936", 936, true},            {"CP949", "CP949", 949, true},
    {"EUC-KR", "CP949", 949, true},            {"CP950", "CP950", 950, true},
    {"BIG5", "CP950", 950, true},
};

constexpr const char* kUtf8 = "UTF-8";

bool SameName(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (fold(*a) != fold(*b)) return false;
    if (*a == '\0') return true;
  }
}

// Whether a UTF-8 text holds a C1 control (U+0080 to U+009F) or a private-use character
// (U+E000 to U+F8FF). An Asian charset has neither for a scale's texts: its byte 0x80 alone and
// its user-defined areas are what iconv and the code pages read differently, when at all, so
// both are refused on every platform.
bool HoldsC1OrPrivateUse(const std::string& utf8) {
  for (size_t i = 0; i + 1 < utf8.size(); ++i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(utf8[k]); };
    if (byte(i) == 0xC2 && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F) return true;
    if (byte(i) == 0xEE || (byte(i) == 0xEF && byte(i + 1) >= 0x80 && byte(i + 1) <= 0xA3)) return true;
  }
  return false;
}

// Converts length bytes into a new[] NUL-terminated text. A sequence that is invalid or
// cut short fails the whole text: a half-converted name on a scale label is worse than none.
int Convert(const char* input, size_t length, const char* from, const char* to, char** out) {
  if (out == nullptr) return -1;
  *out = nullptr;
  if (input == nullptr || from == nullptr || to == nullptr) return -1;
  const Charset* source = vxhost::platform::FindCharset(from);
  const Charset* target = vxhost::platform::FindCharset(to);
  std::string converted;
  if (source == nullptr || target == nullptr) return -1;
  if (!vxhost::platform::ConvertCharset(input, length, *source, *target, &converted)) return -1;
  if (source->doubleByte && HoldsC1OrPrivateUse(converted)) return -1;
  if (target->doubleByte && HoldsC1OrPrivateUse(std::string(input, length))) return -1;
  if (converted.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return -1;
  *out = new char[converted.size() + 1];
  std::memcpy(*out, converted.data(), converted.size());
  (*out)[converted.size()] = '\0';
  return static_cast<int>(converted.size());
}

}  // namespace

namespace vxhost::platform {

const Charset* FindCharset(const char* name) {
  if (name == nullptr) return nullptr;
  for (const Charset& charset : kCharsets)
    if (SameName(charset.name, name)) return &charset;
  return nullptr;
}

}  // namespace vxhost::platform

bool COsEncoding::IsCharset(const char* name) { return vxhost::platform::FindCharset(name) != nullptr; }

std::string COsEncoding::CharsetNames() {
  std::string names;
  for (const Charset& charset : kCharsets) names.append(names.empty() ? "" : ", ").append(charset.name);
  return names;
}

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
