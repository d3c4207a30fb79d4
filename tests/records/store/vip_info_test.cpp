/*
 * Checks the 114-byte customer record that one command writes. Customer builds an object with
 * fixed numbers and a given password, the tests push entries made by Level into its VIPLevels(),
 * and Encode returns the bytes to compare. Fields sit at fixed offsets, so several tests compare
 * only a slice of the record.
 */
#include <gtest/gtest.h>

#include <string>

#include "records/store/vip_info.h"
#include "support/hex.h"
#include "support/table_calls.h"
#include "vxhost/objects/core.h"
#include "vxhost/objects/store.h"

using namespace vxtest;

namespace {

// Two four-byte numbers, two one-byte rates, three password bytes, the level count and ten levels
// of ten bytes: 8 + 2 + 3 + 1 + 100.
constexpr size_t kSize = 114;

CVXObjectVIPLevel* Level(int cardLevel, int disRate, double sum, int count) {
  auto* level = CVXObjectVIPLevel::CreateInstance(nullptr);
  level->CardLevel(cardLevel);
  level->DisRate(disRate);
  level->Sum(sum);
  level->Count(count);
  return level;
}

// The numbers show byte order, sign and cutting: 0x01020304 is written as 04 03 02 01, -2 as fe ff
// ff ff, and 300 keeps only its low byte, 2c.
Owned<CVXObjectVIPInfo> Customer(const char* password) {
  auto customer = Make<CVXObjectVIPInfo>();
  customer->MagicID(0x01020304);
  customer->ProductID(-2);
  customer->PileRate(300);
  customer->FundRate(7);
  customer->Password(password);
  return customer;
}

TEST(VIPInfo, FullRecord) {
  CVXN27_VIPInfo_STD command;
  auto customer = Customer("7");
  customer->VIPLevels()->push_back(Level(1, 5, 12.5, 3));
  // One-byte values are cut here too: level 258 becomes 02, rate -1 becomes ff and count 256
  // becomes 00.
  customer->VIPLevels()->push_back(Level(258, -1, 0.01, 256));
  for (int control : {1, 3}) {  // no key record: every control value writes the same
    EXPECT_EQ(ToHex(Padded("04 03 02 01  fe ff ff ff  2c 07  30 30 37  02"
                           "  01 05 e2 04 00 00 03 00 00 00"
                           "  02 ff 01 00 00 00 00 00 00 00",
                           kSize)),
              ToHex(Encode(command, customer.get(), control).bytes));
  }
}

TEST(VIPInfo, PasswordIsRightAlignedBehindFillCharacters) {
  CVXN27_VIPInfo_STD command;
  struct Case {
    const char* password;
    const char* field;  // offsets 10-12
  };
  // Short text is filled at the front, but long text loses its end: "12345" keeps 123. The two
  // UTF-8 bytes c3 a9 become the single character e9.
  const Case cases[] = {
      {"7", "30 30 37"}, {"12", "30 31 32"}, {"12345", "31 32 33"},
      {"", "30 30 30"},  {nullptr, "30 30 30"}, {"\xe4\xb8\xad", "30 30 30"},  // 中 has no CP1252 form
      {"\xc3\xa9", "30 30 e9"},
  };
  for (const Case& c : cases) {
    auto customer = Customer(c.password);
    const Made made = Encode(command, customer.get(), 1);
    ASSERT_EQ(kSize, made.bytes.size());
    EXPECT_EQ(c.field, ToHex(made.bytes.data() + 10, 3)) << Text(c.password);
  }
}

TEST(VIPInfo, LevelsAreCappedAtTen) {
  CVXN27_VIPInfo_STD command;
  auto customer = Customer("1");
  // Levels numbered from 1 to 12 show which are kept: the first ten.
  for (int k = 0; k < 12; ++k) customer->VIPLevels()->push_back(Level(k + 1, 0, 0, 0));
  const Made made = Encode(command, customer.get(), 1);
  ASSERT_EQ(kSize, made.bytes.size());
  EXPECT_EQ(10, made.bytes[13]);
  // Level k starts at 14 + 10 * k, so the tenth starts at 104 and ends with the record.
  for (size_t k = 0; k < 10; ++k) EXPECT_EQ(k + 1, made.bytes[14 + 10 * k]);

  auto none = Customer("1");
  const Made empty = Encode(command, none.get(), 1);
  // The count byte and the 100 level bytes stay zero.
  EXPECT_EQ(ToHex(Padded("", 101)), ToHex(empty.bytes.data() + 13, 101));
}

TEST(VIPInfo, SumUsesTheScalesDecimalDigitsElseTheUserSetting) {
  CVXN27_VIPInfo_STD command;
  auto customer = Customer("1");
  customer->VIPLevels()->push_back(Level(1, 0, 12.5, 0));
  // The sum follows the level's two leading bytes, at 14 + 2. No scale is set yet, and two
  // decimals apply.
  EXPECT_EQ("e2 04 00 00", ToHex(Encode(command, customer.get(), 1).bytes.data() + 16, 4));  // 1250
  auto scale = Make<CVXWeighnetScale>();
  scale->DecimalDigits(3);
  command.Scale(scale.get());
  EXPECT_EQ("d4 30 00 00", ToHex(Encode(command, customer.get(), 1).bytes.data() + 16, 4));  // 12500
}

TEST(VIPInfo, RecordsAreNeverReadBackAndOnlyControl4HasAnEmptyRecord) {
  CVXN27_VIPInfo_STD command;
  int result = 0;
  EXPECT_FALSE(Decode<CVXObjectVIPInfo>(command, Padded("", kSize), &result));
  // Decode also returns null for an unanswered callback, but with result 0; this value shows that
  // the command did answer.
  EXPECT_EQ(-99999, result);
  EXPECT_EQ(ToHex(Padded("", kSize)), ToHex(Default(command, 4).bytes));
  EXPECT_EQ(-99999, Default(command, 1).result);
}

}  // namespace
