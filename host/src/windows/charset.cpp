// Charset conversion through the Windows code pages: the host's charset names are looked
// up in one table, texts go through UTF-16 in between. The code pages map a few bytes that
// iconv refuses (the holes of the 125x pages, the user-defined areas of the Asian ones);
// those are refused here too, so a text converts alike on both platforms.
#include <windows.h>

#include <cstring>
#include <optional>
#include <string>

#include "os_platform.h"

namespace {

// What a code page has in the place of a byte it does not define.
enum class Holes {
  None,          // every byte sequence is a character, or the code page reports the rest
  C1Controls,    // a single-byte Windows page: an undefined byte comes back as U+0080 to U+009F
  PrivateUse,    // a double-byte page: the user-defined areas come back as U+E000 to U+F8FF
  EighthBit,     // a 7-bit page: a byte from 0x80 up comes back as the byte without its top bit
};

struct CodePage {
  const char* name;
  UINT number;
  Holes holes;
};

// The host's charset names (iconv's spelling) and their code pages.
constexpr CodePage kCodePages[] = {
    {"UTF-8", CP_UTF8, Holes::None},          {"UTF8", CP_UTF8, Holes::None},
    {"CP1250", 1250, Holes::C1Controls},      {"WINDOWS-1250", 1250, Holes::C1Controls},
    {"CP1251", 1251, Holes::C1Controls},      {"WINDOWS-1251", 1251, Holes::C1Controls},
    {"CP1252", 1252, Holes::C1Controls},      {"WINDOWS-1252", 1252, Holes::C1Controls},
    {"CP1253", 1253, Holes::C1Controls},      {"WINDOWS-1253", 1253, Holes::C1Controls},
    {"CP1254", 1254, Holes::C1Controls},      {"WINDOWS-1254", 1254, Holes::C1Controls},
    {"CP1255", 1255, Holes::C1Controls},      {"WINDOWS-1255", 1255, Holes::C1Controls},
    {"CP1256", 1256, Holes::C1Controls},      {"WINDOWS-1256", 1256, Holes::C1Controls},
    {"CP1257", 1257, Holes::C1Controls},      {"WINDOWS-1257", 1257, Holes::C1Controls},
    {"CP1258", 1258, Holes::C1Controls},      {"WINDOWS-1258", 1258, Holes::C1Controls},
    {"CP874", 874, Holes::C1Controls},        {"GBK", 936, Holes::PrivateUse},
    {"CP936", 936, Holes::PrivateUse},        {"GB2312", 936, Holes::PrivateUse},
    {"BIG5", 950, Holes::PrivateUse},         {"CP950", 950, Holes::PrivateUse},
    {"SHIFT_JIS", 932, Holes::PrivateUse},    {"CP932", 932, Holes::PrivateUse},
    {"EUC-KR", 949, Holes::PrivateUse},       {"CP949", 949, Holes::PrivateUse},
    {"ISO-8859-1", 28591, Holes::None},       {"ISO-8859-2", 28592, Holes::None},
    {"ISO-8859-15", 28605, Holes::None},      {"IBM037", 37, Holes::None},
    {"CP037", 37, Holes::None},               {"ASCII", 20127, Holes::EighthBit},
    {"US-ASCII", 20127, Holes::EighthBit},
};

bool SameName(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (fold(*a) != fold(*b)) return false;
    if (*a == '\0') return true;
  }
}

std::optional<CodePage> Find(const char* name) {
  for (const CodePage& page : kCodePages)
    if (SameName(page.name, name)) return page;
  return std::nullopt;
}

bool IsHole(wchar_t c, Holes holes) {
  switch (holes) {
    case Holes::C1Controls: return c >= 0x80 && c <= 0x9F;
    case Holes::PrivateUse: return c >= 0xE000 && c <= 0xF8FF;
    case Holes::EighthBit:  // seen in the bytes, not in what the page makes of them
    case Holes::None: return false;
  }
  return false;
}

bool ToWide(const char* input, size_t length, const CodePage& page, std::wstring* wide) {
  if (page.holes == Holes::EighthBit)
    for (size_t i = 0; i < length; ++i)
      if ((static_cast<unsigned char>(input[i]) & 0x80) != 0) return false;
  const int count = static_cast<int>(length);
  const int needed = ::MultiByteToWideChar(page.number, MB_ERR_INVALID_CHARS, input, count, nullptr, 0);
  if (needed <= 0) return false;
  wide->assign(static_cast<size_t>(needed), L'\0');
  if (::MultiByteToWideChar(page.number, MB_ERR_INVALID_CHARS, input, count, wide->data(), needed) != needed) return false;
  for (wchar_t c : *wide)
    if (IsHole(c, page.holes)) return false;
  return true;
}

// A character the target page lacks fails the text instead of becoming '?' or a look-alike.
bool FromWide(const std::wstring& wide, const CodePage& page, std::string* converted) {
  const bool utf8 = page.number == CP_UTF8;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL defaulted = FALSE;
  BOOL* usedDefault = utf8 ? nullptr : &defaulted;  // UTF-8 takes no default character
  const int count = static_cast<int>(wide.size());
  const int needed = ::WideCharToMultiByte(page.number, flags, wide.data(), count, nullptr, 0, nullptr, usedDefault);
  if (needed <= 0 || defaulted) return false;
  converted->assign(static_cast<size_t>(needed), '\0');
  return ::WideCharToMultiByte(page.number, flags, wide.data(), count, converted->data(), needed, nullptr, usedDefault) == needed &&
         !defaulted;
}

}  // namespace

namespace vxhost::platform {

bool ConvertCharset(const char* input, size_t length, const char* from, const char* to, std::string* converted) {
  const std::optional<CodePage> source = Find(from);
  const std::optional<CodePage> target = Find(to);
  if (!source || !target || length > 0x7FFFFFFF) return false;
  converted->clear();
  if (length == 0) return true;  // the API refuses an empty input
  std::wstring wide;
  return ToWide(input, length, *source, &wide) && FromWide(wide, *target, converted);
}

}  // namespace vxhost::platform
