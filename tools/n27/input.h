// Reading what the user gives n27: files or stdin, hex bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace n27 {

// The whole file, or stdin for "" and "-". Throws InputError naming the file.
std::string ReadInput(const std::string& path);
// The name of the input in messages ("stdin" or the path).
std::string InputName(const std::string& path);

// A path as the host's UTF-8 text, on every platform (a Windows path is UTF-16 inside).
std::string PathText(const std::filesystem::path& path);

// Hex bytes in upper or lower case; spaces, tabs, colons and dashes are ignored. Throws
// InputError naming `where` and the column of a character that is not hex, or an odd count.
std::vector<uint8_t> ParseHex(const std::string& text, const std::string& where);
// Lower-case hex without separators.
std::string ToHex(std::span<const uint8_t> bytes);

}  // namespace n27
