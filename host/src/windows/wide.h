// The host's texts and paths are UTF-8; the Windows calls take UTF-16.
#pragma once

#include <windows.h>

#include <string>

namespace vxhost::platform {

inline std::wstring Wide(const char* utf8) {
  const int needed = ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring wide(static_cast<size_t>(needed), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), needed);
  wide.resize(static_cast<size_t>(needed - 1));  // without the terminator
  return wide;
}

inline std::string Utf8(const wchar_t* wide, int length) {
  const int needed = ::WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string text(static_cast<size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, length, text.data(), needed, nullptr, nullptr);
  return text;
}

}  // namespace vxhost::platform
