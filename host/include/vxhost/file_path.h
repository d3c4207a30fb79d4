// The host's paths are UTF-8 texts. On Windows a std::filesystem::path made from a narrow
// text reads it in the system's code page, and its narrow string() gives that code page
// back, so a path with any letter outside it would name another file: every path made from
// a host text, and every path shown as one, goes through these. Shown paths take one
// separator, '/', on every platform (Windows takes it as well as its own).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vxhost {

inline std::filesystem::path FilePath(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace vxhost
