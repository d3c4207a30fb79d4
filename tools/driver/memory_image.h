// A scale's backup memory as an image file: how large it may be, and reading one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace n27 {

// The message for a memory larger than the scale's 32-bit block addresses reach
// (vxhost::kMaxMemorySize).
std::string MemoryTooLarge(uint64_t size);

// The size of a memory image file given with `option`; throws InputError when it is
// missing, a folder or not a regular file, or larger than a scale's memory.
uint64_t MemoryImageSize(const std::string& path, const std::string& option);
// Its bytes, after the same checks.
std::vector<uint8_t> ReadMemoryImage(const std::string& path, const std::string& option);

}  // namespace n27
