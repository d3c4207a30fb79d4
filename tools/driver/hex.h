// Bytes as hex text, as the user gives them to n27 and as n27 prints them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace n27 {

// Hex bytes in upper or lower case; spaces, tabs, colons and dashes are ignored. Throws
// InputError naming `where` and the column of a character that is not hex, or an odd count.
std::vector<uint8_t> ParseHex(std::string_view text, const std::string& where);
// Lower-case hex without separators.
std::string ToHex(std::span<const uint8_t> bytes);
// The same, appended to out.
void AppendHex(std::span<const uint8_t> bytes, std::string& out);

}  // namespace n27
