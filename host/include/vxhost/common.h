// The host's common routines: package framing, price, weight and date arithmetic, scale types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "vxhost/contract.h"
#include "vxhost/crc.h"
#include "vxhost/enums.h"
#include "vxhost/export.h"

// Request packages and scale replies share one frame (N = record count x record length):
//   0 STX 0x02 | 1 frame length 18+N (u16) | 3 control (u8) | 4 record count (u16)
//   6 record length (u16) | 8 table code (u16) | 10 scale type (u8) | 11 status (u16)
//   13 three zero bytes (a reply to a read: the low 24 bits of the index or address asked for)
//   16 records | 16+N CRC-16 kind 1 over bytes 1..15+N, high byte first
namespace vxframe {
constexpr unsigned char kStx = 0x02;
constexpr unsigned char kAck = 0x06;
constexpr int kOffsetLength = 1;
constexpr int kOffsetControl = 3;
constexpr int kOffsetRecordCount = 4;
constexpr int kOffsetRecordLength = 6;
constexpr int kOffsetTableCode = 8;
constexpr int kOffsetScaleType = 10;
constexpr int kOffsetStatus = 11;
constexpr int kOffsetReadEcho = 13;
constexpr uint32_t kReadEchoMask = 0xFFFFFF;  // the echo's three bytes
constexpr int kHeaderSize = 16;
constexpr int kCrcSize = 2;
constexpr int kOverhead = kHeaderSize + kCrcSize;  // 18
constexpr int kMaxFrame = 0xFFFF;
// The acknowledgement of a real-time packet carries its CRC over its bytes from its lead
// byte on (a package frame's from its length field on, kOffsetLength).
constexpr size_t kAckCrcFrom = 0;

// The CRC closes a frame high byte first, unlike every other field of it.
inline void PutU16HighFirst(unsigned char* at, uint16_t value) {
  at[0] = static_cast<unsigned char>(value >> 8);
  at[1] = static_cast<unsigned char>(value & 0xFF);
}
inline uint16_t GetU16HighFirst(const unsigned char* at) { return static_cast<uint16_t>(at[0] << 8 | at[1]); }

// Package frames and the acknowledgements of real-time packets end in a CRC-16 of kind 1
// over their bytes from `first` up to the CRC: a package frame's from its length field on,
// an acknowledgement's from its lead byte (first 0). Bytes too few to hold the CRC after
// `first` carry none: FrameCrc gives 0, CrcHolds false, and SealCrc leaves them alone.
// Header-only, so that the plug-in calls nothing of the host's for it but the CRC routine.
inline uint16_t FrameCrc(std::span<const unsigned char> frame, size_t first = kOffsetLength) {
  if (frame.size() < first + kCrcSize) return 0;
  return CVXCRC::CalcCRC16(frame.data() + first, vxhost::kCrcXmodem, static_cast<uint32_t>(frame.size() - kCrcSize - first));
}
inline bool CrcHolds(std::span<const unsigned char> frame, size_t first = kOffsetLength) {
  return frame.size() >= first + kCrcSize && GetU16HighFirst(frame.data() + frame.size() - kCrcSize) == FrameCrc(frame, first);
}
inline void SealCrc(std::span<unsigned char> frame, size_t first = kOffsetLength) {
  if (frame.size() >= first + kCrcSize) PutU16HighFirst(frame.data() + frame.size() - kCrcSize, FrameCrc(frame, first));
}
// Little-endian fields of the frame, for the host's side of the exchange and the scale
// simulator (the plug-in has its own record reader). Zero for a field that lies past the
// bytes.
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
inline uint32_t GetReadEcho(std::span<const uint8_t> frame) {
  return kOffsetReadEcho + 3 <= frame.size()
             ? frame[kOffsetReadEcho] | static_cast<uint32_t>(frame[kOffsetReadEcho + 1]) << 8 | static_cast<uint32_t>(frame[kOffsetReadEcho + 2]) << 16
             : 0;
}
inline void PutReadEcho(std::span<uint8_t> frame, uint32_t index) {
  for (size_t i = 0; i < 3; ++i) frame[kOffsetReadEcho + i] = static_cast<uint8_t>((index >> (8 * i)) & 0xFF);
}

// The record bytes a frame announces: count x length.
inline size_t DataLength(std::span<const uint8_t> frame) {
  return static_cast<size_t>(GetU16(frame, kOffsetRecordCount)) * GetU16(frame, kOffsetRecordLength);
}

}  // namespace vxframe

class VXHOST_API CVXCommon {
 public:
  // Wraps dataLength bytes of recordCount records into one new[] package. False (and no
  // package) when an argument is negative or null, or the frame would not fit 16 bits.
  static bool GenerateLegacyScalePackage(const unsigned char* data, int dataLength, int recordCount,
                                         int scaleTypeNumber, int commandNo, EControl control,
                                         unsigned char** package, int* packageLength);

  // price x 10^digits rounded half away from zero, saturated to 32 bits; NaN gives 0.
  static int TransPrice(double price, EUnitOfMeasure unit, int decimalDigits);
  static double TransPrice(long scalePrice, int decimalDigits);  // scalePrice / 10^digits
  // weight / factor rounded half away from zero, saturated; NaN or factor 0 gives 0.
  static int TransWeight(double weight, EUnitOfMeasure unit, double factor);
  static double TransWeight(long scaleWeight, double factor);  // scaleWeight x factor
  static int TransTareWeight(double weight, EUnitOfMeasureTare unit, double factor);

  static int GetFullYear(int twoDigitYear);  // 2000 + year
  // 5 when the packet has at least 10 bytes and its bytes 8-9 (LE) hold 356 or 927; else 14.
  static uint16_t GetScaleType(const char* packet, unsigned length);
  static EScaleType GetScaleTypeFromNum(unsigned number, EScaleType fallback);  // 0..28 else fallback
};
