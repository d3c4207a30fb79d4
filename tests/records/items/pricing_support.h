// Driving the pricing table commands in tests: conversions straight through their virtual
// operations, and packages taken apart (callbacks go through support/table_calls.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "frame/command.h"
#include "support/hex.h"
#include "support/table_calls.h"
#include "vxhost/common.h"
#include "vxhost/nullable.h"

namespace pricingtest {

// A value read back, which must be present.
template <class T>
T Value(const CNullable<T>& value) {
  EXPECT_TRUE(value.HasValue());
  return value.GetValueOrDefault();
}

// The record a command makes of an object; empty when the conversion refused (result
// then holds its code).
inline std::vector<uint8_t> Encode(CVXN27Command& command, void* object, int control, int* result = nullptr) {
  unsigned char* record = nullptr;
  const int length = command.StructDataToScaleData(object, control, &record);
  std::unique_ptr<unsigned char[]> owned(record);
  if (result) *result = length;
  if (length <= 0) return {};
  return {record, record + length};
}

// The host object a command makes of a record.
template <class Object>
vxtest::Owned<Object> Decode(CVXN27Command& command, std::vector<uint8_t> record) {
  void* object = nullptr;
  EXPECT_EQ(1, command.ScaleDataToStructData(record.data(), static_cast<int>(record.size()), &object));
  return vxtest::Owned<Object>(static_cast<Object*>(object));
}

// A scale package taken apart by its frame fields (the frame's CRC checked).
struct Package {
  int control = -1;
  int recordCount = -1;
  int recordLength = -1;
  int tableCode = -1;
  int scaleType = -1;
  std::vector<uint8_t> records;
};

inline Package Unpack(const std::vector<uint8_t>& frame) {
  Package package;
  if (frame.size() < static_cast<size_t>(vxframe::kOverhead)) {
    ADD_FAILURE() << "package of " << frame.size() << " bytes";
    return package;
  }
  auto u16 = [&](size_t at) { return frame[at] | frame[at + 1] << 8; };
  EXPECT_EQ(vxframe::kStx, frame[0]);
  EXPECT_EQ(frame.size(), static_cast<size_t>(u16(vxframe::kOffsetLength)));
  package.control = frame[vxframe::kOffsetControl];
  package.recordCount = u16(vxframe::kOffsetRecordCount);
  package.recordLength = u16(vxframe::kOffsetRecordLength);
  package.tableCode = u16(vxframe::kOffsetTableCode);
  package.scaleType = frame[vxframe::kOffsetScaleType];
  package.records.assign(frame.begin() + vxframe::kHeaderSize, frame.end() - vxframe::kCrcSize);
  EXPECT_TRUE(vxframe::CrcHolds(frame));
  return package;
}

}  // namespace pricingtest
