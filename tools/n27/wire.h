// Little-endian fields and the CRC of the scale's package frame, for the host's side of
// the exchange and the scale simulator (the plug-in has its own record reader).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "vxhost/common.h"
#include "vxhost/contract.h"
#include "vxhost/crc.h"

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

// The CRC a frame of this size should carry: over bytes 1 up to the CRC itself.
inline uint16_t FrameCrc(std::span<const uint8_t> frame) {
  return CVXCRC::CalcCRC16(frame.data() + vxframe::kOffsetLength, vxhost::kCrcXmodem,
                           static_cast<uint32_t>(frame.size() - vxframe::kCrcSize - vxframe::kOffsetLength));
}
inline bool CrcHolds(std::span<const uint8_t> frame) {
  if (frame.size() < static_cast<size_t>(vxframe::kOverhead)) return false;
  const uint16_t crc = FrameCrc(frame);
  return frame[frame.size() - 2] == (crc >> 8) && frame[frame.size() - 1] == (crc & 0xFF);
}
inline void Seal(std::span<uint8_t> frame) {
  const uint16_t crc = FrameCrc(frame);
  frame[frame.size() - 2] = static_cast<uint8_t>(crc >> 8);
  frame[frame.size() - 1] = static_cast<uint8_t>(crc & 0xFF);
}

// The record bytes a frame announces: count x length.
inline size_t DataLength(std::span<const uint8_t> frame) {
  return static_cast<size_t>(GetU16(frame, vxframe::kOffsetRecordCount)) * GetU16(frame, vxframe::kOffsetRecordLength);
}

}  // namespace n27::wire
