// Charset conversion through the Windows code pages, by the code page of each host charset;
// texts go through UTF-16 in between. The code pages map a few bytes that iconv refuses
// (the holes of the 125x pages) and write a few characters they hold twice at the other
// place; those are refused, or written as iconv writes them, so a text converts alike on
// both platforms. (What the Asian pages and iconv read differently is refused for both in
// os_encoding.cpp.)
#include <windows.h>

#include <cstring>
#include <string>

#include "os_platform.h"

namespace {

// What a code page has in the place of a byte it does not define.
enum class Holes {
  None,          // every byte sequence is a character, or the code page reports the rest
  C1Controls,    // a single-byte Windows page: an undefined byte comes back as U+0080 to U+009F
  EighthBit,     // a 7-bit page: a byte from 0x80 up comes back as the byte without its top bit
};

// What the code page of a host charset has in the place of a byte it does not define.
Holes HolesOf(UINT codePage) {
  switch (codePage) {
    case 874:
    case 1250: case 1251: case 1252: case 1253: case 1254: case 1255: case 1256: case 1257: case 1258:
      return Holes::C1Controls;
    case 20127:
      return Holes::EighthBit;
    default:
      return Holes::None;
  }
}

// Characters a Windows code page reads that iconv's charset of the same name does not.
struct ExtraCharacter {
  UINT codePage;
  wchar_t character;
};
constexpr ExtraCharacter kExtraCharacters[] = {
    {1255, 0x05BA},  // byte 0xCA, the holam haser for vav, a later addition to the page
};

bool IsHole(wchar_t c, UINT codePage, Holes holes) {
  for (const ExtraCharacter& extra : kExtraCharacters)
    if (extra.codePage == codePage && extra.character == c) return true;
  switch (holes) {
    case Holes::C1Controls: return c >= 0x80 && c <= 0x9F;
    case Holes::EighthBit:  // seen in the bytes, not in what the page makes of them
    case Holes::None: return false;
  }
  return false;
}

bool ToWide(const char* input, size_t length, UINT codePage, std::wstring* wide) {
  const Holes holes = HolesOf(codePage);
  if (holes == Holes::EighthBit)
    for (size_t i = 0; i < length; ++i)
      if ((static_cast<unsigned char>(input[i]) & 0x80) != 0) return false;
  const int count = static_cast<int>(length);
  const int needed = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, input, count, nullptr, 0);
  if (needed <= 0) return false;
  wide->assign(static_cast<size_t>(needed), L'\0');
  if (::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, input, count, wide->data(), needed) != needed) return false;
  for (wchar_t c : *wide)
    if (IsHole(c, codePage, holes)) return false;
  return true;
}

// Characters a code page holds twice, which Windows writes at the place iconv does not.
struct WrittenAs {
  UINT codePage;
  wchar_t character;
  const char* bytes;  // where iconv writes it
};
constexpr WrittenAs kWrittenAs[] = {
    // Big5's box drawing, which code page 950 writes at its copies in the ETEN rows F9F9 to F9FC.
    {950, 0x2550, "\xA2\xA4"},
    {950, 0x255E, "\xA2\xA5"},
    {950, 0x256A, "\xA2\xA6"},
    {950, 0x2561, "\xA2\xA7"},
};

const WrittenAs* WrittenElsewhere(UINT codePage, wchar_t c) {
  for (const WrittenAs& entry : kWrittenAs)
    if (entry.codePage == codePage && entry.character == c) return &entry;
  return nullptr;
}

// Appends count characters in the code page; a character the page lacks fails the text
// instead of becoming '?' or a look-alike.
bool AppendFromWide(const wchar_t* wide, int count, UINT codePage, std::string* converted) {
  if (count == 0) return true;
  const bool utf8 = codePage == CP_UTF8;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL defaulted = FALSE;
  BOOL* usedDefault = utf8 ? nullptr : &defaulted;  // UTF-8 takes no default character
  const int needed = ::WideCharToMultiByte(codePage, flags, wide, count, nullptr, 0, nullptr, usedDefault);
  if (needed <= 0 || defaulted) return false;
  const size_t at = converted->size();
  converted->resize(at + static_cast<size_t>(needed));
  return ::WideCharToMultiByte(codePage, flags, wide, count, converted->data() + at, needed, nullptr, usedDefault) == needed &&
         !defaulted;
}

bool FromWide(const std::wstring& wide, UINT codePage, std::string* converted) {
  converted->clear();
  size_t piece = 0;  // where the characters not yet written start
  for (size_t i = 0; i < wide.size(); ++i) {
    const WrittenAs* elsewhere = WrittenElsewhere(codePage, wide[i]);
    if (elsewhere == nullptr) continue;
    if (!AppendFromWide(wide.data() + piece, static_cast<int>(i - piece), codePage, converted)) return false;
    converted->append(elsewhere->bytes);
    piece = i + 1;
  }
  return AppendFromWide(wide.data() + piece, static_cast<int>(wide.size() - piece), codePage, converted);
}

}  // namespace

namespace vxhost::platform {

bool ConvertCharset(const char* input, size_t length, const Charset& from, const Charset& to, std::string* converted) {
  if (length > 0x7FFFFFFF) return false;
  converted->clear();
  if (length == 0) return true;  // the API refuses an empty input
  std::wstring wide;
  return ToWide(input, length, from.codePage, &wide) && FromWide(wide, to.codePage, converted);
}

}  // namespace vxhost::platform
