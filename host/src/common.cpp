// The host's common routines: package framing, price, weight and date arithmetic, scale types.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "vxhost/common.h"

namespace {

constexpr int kMinDecimalDigits = 0;
constexpr int kMaxDecimalDigits = 9;
constexpr unsigned kLastScaleTypeNumber = 28;
constexpr uint16_t kN27VersionOld = 356;
constexpr uint16_t kN27VersionNew = 927;
// A real-time packet's header carries its protocol version, little-endian, at bytes 8-9.
constexpr unsigned kVersionOffset = 8;

void PutU16(unsigned char* at, uint32_t value) {
  at[0] = static_cast<unsigned char>(value & 0xFF);
  at[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

// Scale records hold 32-bit integers: a value past their range is stored as the nearest
// one it can hold, and a value that is not a number as 0.
int RoundSaturated(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);  // halves away from zero
  if (rounded >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (rounded <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int>(rounded);
}

double PowerOfTen(int digits) {
  // Exact in a double; every amount of every real-time record is scaled by one.
  constexpr double kPowers[kMaxDecimalDigits + 1] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  const int clamped = digits < kMinDecimalDigits ? kMinDecimalDigits : digits > kMaxDecimalDigits ? kMaxDecimalDigits : digits;
  return kPowers[clamped];
}

int WeightToScale(double weight, double factor) {
  if (factor == 0.0) return 0;
  return RoundSaturated(weight / factor);
}

}  // namespace

bool CVXCommon::GenerateLegacyScalePackage(const unsigned char* data, int dataLength, int recordCount,
                                           int scaleTypeNumber, int commandNo, EControl control,
                                           unsigned char** package, int* packageLength) {
  if (package == nullptr || packageLength == nullptr) return false;
  *package = nullptr;
  *packageLength = 0;
  if (dataLength < 0 || recordCount < 0 || (data == nullptr && dataLength > 0)) return false;
  // The count has 16 bits in the frame; a larger one would be sent as a different count.
  if (recordCount > 0xFFFF) return false;
  const int64_t frameLength = static_cast<int64_t>(vxframe::kOverhead) + dataLength;
  if (frameLength > vxframe::kMaxFrame) return false;

  const auto size = static_cast<size_t>(frameLength);
  auto* frame = new unsigned char[size]();
  frame[0] = vxframe::kStx;
  PutU16(frame + vxframe::kOffsetLength, static_cast<uint32_t>(frameLength));
  frame[vxframe::kOffsetControl] = static_cast<unsigned char>(static_cast<uint32_t>(control) & 0xFF);
  PutU16(frame + vxframe::kOffsetRecordCount, static_cast<uint32_t>(recordCount));
  PutU16(frame + vxframe::kOffsetRecordLength, recordCount == 0 ? 0u : static_cast<uint32_t>(dataLength / recordCount));
  PutU16(frame + vxframe::kOffsetTableCode, static_cast<uint32_t>(commandNo));
  frame[vxframe::kOffsetScaleType] = static_cast<unsigned char>(static_cast<uint32_t>(scaleTypeNumber) & 0xFF);
  // Status (offset 11) and the reserved bytes up to the records stay zero in a request.
  if (dataLength > 0) std::memcpy(frame + vxframe::kHeaderSize, data, static_cast<size_t>(dataLength));
  vxframe::SealCrc(std::span(frame, size));

  *package = frame;
  *packageLength = static_cast<int>(frameLength);
  return true;
}

int CVXCommon::TransPrice(double price, EUnitOfMeasure, int decimalDigits) {
  return RoundSaturated(price * PowerOfTen(decimalDigits));
}

double CVXCommon::TransPrice(long scalePrice, int decimalDigits) {
  return static_cast<double>(scalePrice) / PowerOfTen(decimalDigits);
}

int CVXCommon::TransWeight(double weight, EUnitOfMeasure, double factor) { return WeightToScale(weight, factor); }

double CVXCommon::TransWeight(long scaleWeight, double factor) { return static_cast<double>(scaleWeight) * factor; }

int CVXCommon::TransTareWeight(double weight, EUnitOfMeasureTare, double factor) {
  return WeightToScale(weight, factor);
}

int CVXCommon::GetFullYear(int twoDigitYear) {
  // Saturates rather than overflow for a year no scale will send.
  constexpr int kCentury = 2000;
  if (twoDigitYear > std::numeric_limits<int>::max() - kCentury) return std::numeric_limits<int>::max();
  return kCentury + twoDigitYear;
}

uint16_t CVXCommon::GetScaleType(const char* packet, unsigned length) {
  if (packet == nullptr || length < kVersionOffset + 2) return EScaleType_Unknown;
  const auto* version = reinterpret_cast<const unsigned char*>(packet) + kVersionOffset;
  const auto number = static_cast<uint16_t>(version[0] | (version[1] << 8));
  return number == kN27VersionOld || number == kN27VersionNew ? EScaleType_N27 : EScaleType_Unknown;
}

EScaleType CVXCommon::GetScaleTypeFromNum(unsigned number, EScaleType fallback) {
  return number <= kLastScaleTypeNumber ? static_cast<EScaleType>(number) : fallback;
}
