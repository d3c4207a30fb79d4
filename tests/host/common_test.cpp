// The host's common routines: package framing, price and weight arithmetic, years, scale types.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "vxhost/common.h"

namespace {

constexpr int kIntMax = std::numeric_limits<int32_t>::max();
constexpr int kIntMin = std::numeric_limits<int32_t>::min();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct Package {
  bool built;
  std::vector<unsigned char> bytes;
};

// Empty data is passed as a null pointer with length 0. The int arguments let a test give values
// wider than the header's fields, such as control 0x103.
Package Generate(const std::vector<unsigned char>& data, int recordCount, int scaleType, int commandNo, int control) {
  unsigned char* package = nullptr;
  int length = -1;
  const bool built = CVXCommon::GenerateLegacyScalePackage(data.empty() ? nullptr : data.data(), static_cast<int>(data.size()),
                                                           recordCount, scaleType, commandNo, static_cast<EControl>(control),
                                                           &package, &length);
  // Takes over the new[] array before either return; the bytes are copied out, so the frame can be
  // freed here.
  std::unique_ptr<unsigned char[]> owned(package);
  if (!built) return {false, {}};
  return {true, std::vector<unsigned char>(package, package + length)};
}

}  // namespace

// The length counts the whole frame: 16 header bytes, 6 record bytes and 2 CRC bytes make 24
// (0x18). The record length is the data divided by the count, 6 / 2 = 3. Scale type 0x105 is
// stored as 05 and control 0x103 as 03.
TEST(LegacyPackage, FramesRecordsWithHeaderAndCrc) {
  // Two 3-byte records for table 207; control and scale type keep only their low 8 bits.
  const Package two = Generate({0x01, 0x02, 0x03, 0x0A, 0x0B, 0x0C}, 2, 0x105, 207, 0x103);
  ASSERT_TRUE(two.built);
  EXPECT_THAT(two.bytes, ::testing::ElementsAreArray<unsigned char>({
                             0x02, 0x18, 0x00, 0x03, 0x02, 0x00, 0x03, 0x00,  // STX, length 24, control, count 2, record length 3
                             0xCF, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00,  // table 207, scale type, status, reserved
                             0x01, 0x02, 0x03, 0x0A, 0x0B, 0x0C,              // records
                             0x82, 0xF0}));                                   // CRC high byte first

  // No records: record length 0, frame of header and CRC only.
  const Package empty = Generate({}, 0, 28, 16, EControl_Read);
  // With a count of 0 there is nothing to divide by, so the record length is 0. The frame length
  // is 16 + 2 = 18 (0x12).
  ASSERT_TRUE(empty.built);
  EXPECT_THAT(empty.bytes, ::testing::ElementsAreArray<unsigned char>({
                               0x02, 0x12, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00,
                               0x10, 0x00, 0x1C, 0x00, 0x00, 0x00, 0x00, 0x00,
                               0x6F, 0x4E}));
}

TEST(LegacyPackage, CrcChecksAndSealsFromTheFirstCoveredByte) {
  std::vector<unsigned char> frame = Generate({0x01, 0x02, 0x03}, 1, 5, 207, EControl_Write).bytes;
  ASSERT_TRUE(vxframe::CrcHolds(frame));
  // Flips one bit in the first record byte, which the CRC covers, so the check must fail until the
  // frame is sealed again.
  frame[vxframe::kHeaderSize] ^= 0x01;
  EXPECT_FALSE(vxframe::CrcHolds(frame));
  vxframe::SealCrc(frame);
  EXPECT_TRUE(vxframe::CrcHolds(frame));
  // A CRC from byte 0 on covers the lead byte too, so a changed one shows.
  vxframe::SealCrc(frame, 0);
  EXPECT_TRUE(vxframe::CrcHolds(frame, 0));
  frame[0] ^= 0x01;
  EXPECT_FALSE(vxframe::CrcHolds(frame, 0));

  // Bytes too few to hold a CRC after the first covered byte carry none and stay as they are.
  std::vector<unsigned char> shortFrame = {0x02, 0xAA};
  vxframe::SealCrc(shortFrame);
  EXPECT_THAT(shortFrame, ::testing::ElementsAre(0x02, 0xAA));
  EXPECT_FALSE(vxframe::CrcHolds(shortFrame));
  EXPECT_FALSE(vxframe::CrcHolds({}, 0));
}

TEST(LegacyPackage, LargestFrameFitsSixteenBits) {
  // The length field has two bytes, so a frame ends at 65535; less the 18 bytes of header and CRC,
  // 65517 remain for records. One byte more would make 65536, which the field cannot hold.
  const int largest = vxframe::kMaxFrame - vxframe::kOverhead;
  const Package fits = Generate(std::vector<unsigned char>(static_cast<size_t>(largest), 0xAA), 1, 5, 207, EControl_Write);
  ASSERT_TRUE(fits.built);
  ASSERT_EQ(fits.bytes.size(), static_cast<size_t>(vxframe::kMaxFrame));
  EXPECT_EQ(fits.bytes[1], 0xFF);
  EXPECT_EQ(fits.bytes[2], 0xFF);
  EXPECT_FALSE(Generate(std::vector<unsigned char>(static_cast<size_t>(largest) + 1), 1, 5, 207, EControl_Write).built);
}

TEST(LegacyPackage, RefusesBadArgumentsWithoutAPackage) {
  const unsigned char record[4] = {1, 2, 3, 4};
  struct Case {
    const char* what;
    const unsigned char* data;
    int length;
    int count;
  };
  // Each row breaks one rule. The array has just 4 bytes, so the INT_MAX length must be refused
  // before any data is read, and before adding the header and CRC could overflow an int. The count
  // field has 16 bits, which 0x10000 no longer fits.
  const Case cases[] = {
      {"negative length", record, -1, 1},
      {"negative count", record, 4, -1},
      {"null data with a length", nullptr, 4, 1},
      {"count beyond 16 bits", record, 4, 0x10000},
      {"length beyond the frame", record, INT_MAX, 1},
  };
  for (const Case& c : cases) {
    // The out values start as a non-null pointer and -1, so the checks prove that a refusal resets
    // them. A caller can then free the pointer without knowing whether the call worked.
    unsigned char stale = 0;
    unsigned char* package = &stale;
    int length = -1;
    EXPECT_FALSE(CVXCommon::GenerateLegacyScalePackage(c.data, c.length, c.count, 5, 207, EControl_Write, &package, &length))
        << c.what;
    EXPECT_EQ(package, nullptr) << c.what;
    EXPECT_EQ(length, 0) << c.what;
  }
  int length = 0;
  unsigned char* package = nullptr;
  // Without a place for either the package or its length, the call refuses as well.
  EXPECT_FALSE(CVXCommon::GenerateLegacyScalePackage(record, 4, 1, 5, 207, EControl_Write, nullptr, &length));
  EXPECT_FALSE(CVXCommon::GenerateLegacyScalePackage(record, 4, 1, 5, 207, EControl_Write, &package, nullptr));
}

TEST(TransPrice, RoundsHalfAwayFromZeroAndSaturates) {
  struct Case {
    double price;
    int digits;
    int expected;
  };
  // The price is multiplied by ten to the power of the digits, held to 0 to 9, then rounded and
  // held to the int range. 3.0 at 9 digits would be 3000000000, above 2147483647, so it gives the
  // maximum. 2147483646.5 reaches that maximum by rounding alone. NaN has no int value and gives
  // 0.
  const Case cases[] = {
      {12.34, 2, 1234},
      {0.125, 2, 13},  // 12.5 exactly
      {-0.125, 2, -13},
      {0.005, 2, 1},  // the product is exactly 0.5
      {-0.005, 2, -1},
      {2.5, 0, 3},  // not to even
      {-2.5, 0, -3},
      {0.0049, 2, 0},
      {1.5, -3, 2},          // digits below 0 count as 0
      {1.0, 12, 1000000000},  // digits above 9 count as 9
      {3.0, 9, kIntMax},
      {-3.0, 9, kIntMin},
      {2147483646.5, 0, kIntMax},
      {-2147483648.0, 0, kIntMin},
      {-2147483648.5, 0, kIntMin},
      {1e300, 2, kIntMax},
      {-kInfinity, 2, kIntMin},
      {kNaN, 2, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CVXCommon::TransPrice(c.price, EUnitOfMeasure{}, c.digits), c.expected) << c.price << " at " << c.digits;
  }
}

TEST(TransPrice, ScalePriceDividesByItsDigits) {
  // The long argument picks the overload that goes the other way, from scale price to decimal:
  // 1234 / 100 = 12.34. Digits are held to the same range, so 20 counts as 9 and -1 as 0.
  EXPECT_DOUBLE_EQ(CVXCommon::TransPrice(1234L, 2), 12.34);
  EXPECT_DOUBLE_EQ(CVXCommon::TransPrice(-5L, -1), -5.0);
  EXPECT_DOUBLE_EQ(CVXCommon::TransPrice(7L, 20), 7e-9);
}

TEST(TransWeight, DividesByTheFactorRoundingHalfAwayFromZero) {
  struct Case {
    double weight;
    double factor;
    int expected;
  };
  // The result is weight divided by factor: 1.5 / 0.001 = 1500. A factor of 1e-320 is tiny but not
  // zero, so the quotient overflows and saturates, while zero of either sign gives 0.
  const Case cases[] = {
      {1.5, 0.001, 1500},
      {5.0, 2.0, 3},  // 2.5
      {-5.0, 2.0, -3},
      {4.9, 2.0, 2},
      {1e10, 1.0, kIntMax},
      {-1e10, 1.0, kIntMin},
      {1.0, 1e-320, kIntMax},
      {1.0, 0.0, 0},
      {1.0, -0.0, 0},
      {kNaN, 1.0, 0},
      {1.0, kNaN, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CVXCommon::TransWeight(c.weight, EUnitOfMeasure{}, c.factor), c.expected) << c.weight << " / " << c.factor;
    // Tare weights follow the same arithmetic, so one table serves both functions.
    EXPECT_EQ(CVXCommon::TransTareWeight(c.weight, EUnitOfMeasureTare{}, c.factor), c.expected) << c.weight << " / " << c.factor;
  }
  // The long overload multiplies by the factor instead, undoing the first row: 1500 * 0.001 = 1.5.
  EXPECT_DOUBLE_EQ(CVXCommon::TransWeight(1500L, 0.001), 1.5);
}

TEST(FullYear, TwoDigitYearsAreOfThisCentury) {
  EXPECT_EQ(CVXCommon::GetFullYear(0), 2000);
  EXPECT_EQ(CVXCommon::GetFullYear(24), 2024);
  // Adding 2000 to INT_MAX would overflow a signed int, which is undefined behaviour.
  EXPECT_EQ(CVXCommon::GetFullYear(INT_MAX), INT_MAX);  // saturates instead of overflowing
}

TEST(ScaleType, RecognisesBothProtocolVersions) {
  struct Case {
    const char* what;
    std::vector<char> packet;
    uint16_t expected;
  };
  // The version is a little-endian number in bytes 8 and 9: 64 01 is 0x0164 = 356, and 9F 03 is
  // 0x039F = 927. Nine bytes hold only half of it. 0x9F is negative where char is signed, so this
  // row also fails if the byte is joined without going through unsigned.
  const Case cases[] = {
      {"old version 356", {0, 0, 0, 0, 0, 0, 0, 0, 0x64, 0x01}, EScaleType_N27},
      {"new version 927", {0, 0, 0, 0, 0, 0, 0, 0, static_cast<char>(0x9F), 0x03, 0x55}, EScaleType_N27},
      {"other version", {0, 0, 0, 0, 0, 0, 0, 0, 0x65, 0x01}, EScaleType_Unknown},
      {"big-endian 356", {0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x64}, EScaleType_Unknown},
      {"9 bytes", {0, 0, 0, 0, 0, 0, 0, 0, 0x64}, EScaleType_Unknown},
      {"empty", {}, EScaleType_Unknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CVXCommon::GetScaleType(c.packet.data(), static_cast<unsigned>(c.packet.size())), c.expected) << c.what;
  }
  // The length alone is not trusted: a null packet said to have 10 bytes is still unknown.
  EXPECT_EQ(CVXCommon::GetScaleType(nullptr, 10), EScaleType_Unknown);
}

TEST(ScaleType, NumbersOutsideTheModelRowsGiveTheFallback) {
  // A value that differs from the results expected at 0, 5 and 28, so returning the fallback for
  // one of those would show. 28 is the last number accepted and 29 the first refused.
  const auto fallback = static_cast<EScaleType>(3);
  EXPECT_EQ(CVXCommon::GetScaleTypeFromNum(0, fallback), 0);
  EXPECT_EQ(CVXCommon::GetScaleTypeFromNum(5, fallback), EScaleType_N27);
  EXPECT_EQ(CVXCommon::GetScaleTypeFromNum(28, fallback), 28);
  EXPECT_EQ(CVXCommon::GetScaleTypeFromNum(29, fallback), fallback);
  EXPECT_EQ(CVXCommon::GetScaleTypeFromNum(UINT_MAX, fallback), fallback);
}
