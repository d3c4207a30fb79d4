/*
 * Checks the exact bytes that the two member price commands write and what they read back. Each
 * test builds a host object with MemberPrice, turns it into a record through Encode, where control
 * 1 gives the data record and 3 the key record, and compares hex text; Decode covers the way back.
 * The standard layout drops the member level, while the Norvale one folds it into the item key. In
 * both, a byte missing at the record's end counts as zero.
 */
#include <gtest/gtest.h>

#include "records/items/member_price.h"
#include "records/items/pricing_support.h"
#include "vxhost/objects/core.h"
#include "vxhost/objects/pricing.h"

using namespace pricingtest;
using vxtest::Hex;
using vxtest::ToHex;

namespace {

CVXObjectMemberPrice MemberPrice(int32_t plu, int32_t level, double price) {
  CVXObjectMemberPrice object;
  object.PluNo(plu);
  object.MemberLevel(level);
  object.Price(price);
  return object;
}

TEST(MemberPriceStd, RecordAndKeyRecord) {
  CVXN27_MemberPrice_STD command;
  CVXObjectMemberPrice price = MemberPrice(0x01020304, 3, 56.78);
  // Fields are little-endian: four bytes of item number, two zero bytes, then the price in
  // hundredths, so 56.78 becomes 5678 = 0x162e, written 2e 16 00 00. The key record keeps the
  // number and pads with zeros to 12 bytes.
  EXPECT_EQ("04 03 02 01 00 00 2e 16 00 00", ToHex(Encode(command, &price, 1)));
  EXPECT_EQ("04 03 02 01 00 00 00 00 00 00 00 00", ToHex(Encode(command, &price, 3)));
  // The standard scale keeps one price per item: the level does not reach the record.
  CVXObjectMemberPrice levelZero = MemberPrice(0x01020304, 0, 56.78);
  EXPECT_EQ(Encode(command, &price, 1), Encode(command, &levelZero, 1));
}

TEST(MemberPriceStd, ReadsBackAndShortRecordReadsAsZeroPadded) {
  CVXN27_MemberPrice_STD command;
  CVXObjectMemberPrice price = MemberPrice(-7, 2, 1234.5);
  auto back = Decode<CVXObjectMemberPrice>(command, Encode(command, &price, 1));
  EXPECT_EQ(-7, Value(back->PluNo()));
  EXPECT_DOUBLE_EQ(1234.5, Value(back->Price()));
  // The record has no place for a level, so the 2 set above comes back as unset and not as 0.
  EXPECT_FALSE(back->MemberLevel().HasValue());
  EXPECT_FALSE(back->UnitOfMeasureCode().HasValue());

  // One byte short: the price's high byte (0x01 in the full record) reads as 0.
  auto full = Decode<CVXObjectMemberPrice>(command, Hex("04 03 02 01 00 00 2e 16 00 01"));
  EXPECT_DOUBLE_EQ(0x0100162E / 100.0, Value(full->Price()));
  auto shortRecord = Decode<CVXObjectMemberPrice>(command, Hex("04 03 02 01 00 00 2e 16 00"));
  EXPECT_EQ(0x01020304, Value(shortRecord->PluNo()));
  EXPECT_DOUBLE_EQ(56.78, Value(shortRecord->Price()));
}

TEST(MemberPriceStd, DecimalDigitsOfTheScaleWin) {
  CVXN27_MemberPrice_STD command;
  CVXWeighnetScale scale;
  scale.DecimalDigits(3);
  command.Scale(&scale);
  // Three digits scale by 1000: 1.5 becomes 1500 = 0x05dc, where two digits would give 150.
  CVXObjectMemberPrice price = MemberPrice(1, 0, 1.5);
  EXPECT_EQ("01 00 00 00 00 00 dc 05 00 00", ToHex(Encode(command, &price, 1)));
}

TEST(MemberPriceNorvale, RecordAndKeyRecordCarryPluTimesFourPlusLevel) {
  CVXN27_MemberPrice_Norvale command;
  // The key is 100 * 4 + 2 = 402 = 0x192, and 1.50 is stored as 150 = 0x96.
  CVXObjectMemberPrice price = MemberPrice(100, 2, 1.5);
  EXPECT_EQ("92 01 00 00 96 00 00 00", ToHex(Encode(command, &price, 1)));
  EXPECT_EQ("92 01 00 00 00 00 00 00 00 00 00 00", ToHex(Encode(command, &price, 3)));
  auto back = Decode<CVXObjectMemberPrice>(command, Hex("92 01 00 00 96 00 00 00"));
  EXPECT_EQ(100, Value(back->PluNo()));
  EXPECT_EQ(2, Value(back->MemberLevel()));
  EXPECT_DOUBLE_EQ(1.5, Value(back->Price()));
  // One byte short: the price's high byte reads as 0.
  auto shortRecord = Decode<CVXObjectMemberPrice>(command, Hex("92 01 00 00 96 00 00"));
  EXPECT_EQ(100, Value(shortRecord->PluNo()));
  EXPECT_DOUBLE_EQ(1.5, Value(shortRecord->Price()));
}

// The key wraps in 32 bits; reading splits it into floor(key / 4) and its low two bits.
TEST(MemberPriceNorvale, KeyWrapsAndReadsBackAsTheScaleSeesIt) {
  // A level above 3 carries into the item number: {100, 5} gives 405 = 0x195, which reads as item
  // 101, level 1. {INT32_MAX, 3} sets all 32 bits, read as signed -1: the floor of -1 / 4 is -1,
  // where truncating division would give 0.
  struct Case {
    int32_t plu, level;
    const char* key;
    int32_t readPlu, readLevel;
  } cases[] = {
      {100, 5, "95 01 00 00", 101, 1},
      {0x40000000, 1, "01 00 00 00", 0, 1},
      {INT32_MAX, 3, "ff ff ff ff", -1, 3},
      {INT32_MIN, 0, "00 00 00 00", 0, 0},
      {-1, 0, "fc ff ff ff", -1, 0},
      {1, -1, "03 00 00 00", 0, 3},
      {INT32_MIN, INT32_MIN, "00 00 00 80", INT32_MIN / 4, 0},
  };
  CVXN27_MemberPrice_Norvale command;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.plu << " level " << c.level);
    CVXObjectMemberPrice price = MemberPrice(c.plu, c.level, 0);
    const std::vector<uint8_t> record = Encode(command, &price, 1);
    EXPECT_EQ(std::string(c.key) + " 00 00 00 00", ToHex(record));
    auto back = Decode<CVXObjectMemberPrice>(command, record);
    EXPECT_EQ(c.readPlu, Value(back->PluNo()));
    EXPECT_EQ(c.readLevel, Value(back->MemberLevel()));
  }
}

}  // namespace
