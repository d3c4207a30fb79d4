// Raw little-endian encoding and decoding. Callers guarantee the bytes exist; the checked
// RecordReader and RecordWriter above this layer are what tables use.
#pragma once

#include <cstdint>

namespace vxn27 {

inline void EncodeFixed8(uint8_t* dst, uint8_t value) { dst[0] = value; }

// Shifting the value instead of copying memory gives the same bytes on a host of either byte
// order, and dst needs no alignment: 0x1234 is stored as 34 12.
inline void EncodeFixed16(uint8_t* dst, uint16_t value) {
  dst[0] = static_cast<uint8_t>(value);
  dst[1] = static_cast<uint8_t>(value >> 8);
}

inline void EncodeFixed32(uint8_t* dst, uint32_t value) {
  dst[0] = static_cast<uint8_t>(value);
  dst[1] = static_cast<uint8_t>(value >> 8);
  dst[2] = static_cast<uint8_t>(value >> 16);
  dst[3] = static_cast<uint8_t>(value >> 24);
}

inline void EncodeFixed64(uint8_t* dst, uint64_t value) {
  // The cast keeps the low 32 bits, which go first, so all eight bytes run from lowest to highest.
  EncodeFixed32(dst, static_cast<uint32_t>(value));
  EncodeFixed32(dst + 4, static_cast<uint32_t>(value >> 32));
}

inline uint8_t DecodeFixed8(const uint8_t* src) { return src[0]; }

inline uint16_t DecodeFixed16(const uint8_t* src) {
  return static_cast<uint16_t>(src[0] | (static_cast<uint16_t>(src[1]) << 8));
}

inline uint32_t DecodeFixed32(const uint8_t* src) {
  // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
  // shifted into the sign bit.
  return static_cast<uint32_t>(src[0]) | (static_cast<uint32_t>(src[1]) << 8) |
         (static_cast<uint32_t>(src[2]) << 16) | (static_cast<uint32_t>(src[3]) << 24);
}

inline uint64_t DecodeFixed64(const uint8_t* src) {
  // The high half must be 64 bits wide before the shift, since shifting a 32-bit value by 32 is
  // undefined.
  return static_cast<uint64_t>(DecodeFixed32(src)) | (static_cast<uint64_t>(DecodeFixed32(src + 4)) << 32);
}

}  // namespace vxn27
