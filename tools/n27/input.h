// Reading what the user gives n27: files or stdin, hex bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace n27 {

// The most a table's JSON or a packet or record file may hold: more than any scale's
// master data, and well within what the host can parse in memory.
inline constexpr size_t kInputLimit = 256u << 20;  // 256 MiB

// The whole file, or stdin for "" and "-". Throws InputError naming the file when it cannot
// be read, is a folder, or holds more than `limit` bytes (then nothing past the limit is read).
std::string ReadInput(const std::string& path, size_t limit = kInputLimit);
// The name of the input in messages ("stdin" or the path).
std::string InputName(const std::string& path);

// A path as the host's UTF-8 text, on every platform (a Windows path is UTF-16 inside).
std::string PathText(const std::filesystem::path& path);

// A scale's backup memory starts at 0x40000, and its blocks are named by 32-bit addresses:
// no image of it can be larger than what lies between.
inline constexpr uint64_t kMemoryStartAddress = 0x40000;
inline constexpr uint64_t kMaxMemorySize = (uint64_t{1} << 32) - kMemoryStartAddress;
// The message for a memory larger than that.
std::string MemoryTooLarge(uint64_t size);

// The size of a memory image file given with `option`; throws InputError when it is
// missing, a folder or not a regular file, or larger than a scale's memory.
uint64_t MemoryImageSize(const std::string& path, const std::string& option);
// Its bytes, after the same checks.
std::vector<uint8_t> ReadMemoryImage(const std::string& path, const std::string& option);

// The JSON text as a value; throws InputError naming `where` and what is wrong (a syntax
// error and its byte, a number out of range).
nlohmann::json ParseJson(const std::string& text, const std::string& where);

// Hex bytes in upper or lower case; spaces, tabs, colons and dashes are ignored. Throws
// InputError naming `where` and the column of a character that is not hex, or an odd count.
std::vector<uint8_t> ParseHex(const std::string& text, const std::string& where);
// Lower-case hex without separators.
std::string ToHex(std::span<const uint8_t> bytes);

}  // namespace n27
