// Little-endian fields of the scale's package frame, for the host's side of the exchange
// and the scale simulator (the plug-in has its own record reader). The frame's CRC is
// vxframe's (vxhost/common.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "vxhost/common.h"

namespace n27::wire {

// Zero for a field that lies past the bytes.
inline uint32_t GetU16(std::span<const uint8_t> bytes, size_t at) {
  return at + 2 <= bytes.size() ? bytes[at] | (static_cast<uint32_t>(bytes[at + 1]) << 8) : 0;
}
inline uint32_t GetU32(std::span<const uint8_t> bytes, size_t at) {
  return at + 4 <= bytes.size() ? GetU16(bytes, at) | (GetU16(bytes, at + 2) << 16) : 0;
}
inline void PutU16(std::span<uint8_t> bytes, size_t at, uint32_t value) {
  bytes[at] = static_cast<uint8_t>(value & 0xFF);
  bytes[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// The record bytes a frame announces: count x length.
inline size_t DataLength(std::span<const uint8_t> frame) {
  return static_cast<size_t>(GetU16(frame, vxframe::kOffsetRecordCount)) * GetU16(frame, vxframe::kOffsetRecordLength);
}

}  // namespace n27::wire
