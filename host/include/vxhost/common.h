// The host's common routines: package framing, price, weight and date arithmetic, scale types.
#pragma once

#include <cstdint>

#include "vxhost/enums.h"
#include "vxhost/export.h"

// Request packages and scale replies share one frame (N = record count x record length):
//   0 STX 0x02 | 1 frame length 18+N (u16) | 3 control (u8) | 4 record count (u16)
//   6 record length (u16) | 8 table code (u16) | 10 scale type (u8) | 11 status (u16)
//   13 three zero bytes | 16 records | 16+N CRC-16 kind 1 over bytes 1..15+N, high byte first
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
constexpr int kHeaderSize = 16;
constexpr int kCrcSize = 2;
constexpr int kOverhead = kHeaderSize + kCrcSize;  // 18
constexpr int kMaxFrame = 0xFFFF;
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
