#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "records/items/member_price.h"
#include "records/items/payment_method.h"
#include "records/items/pricing_support.h"
#include "records/items/special_price.h"

namespace {

TEST(PricingCommands, SettingsOfEachTable) {
  struct Case {
    std::unique_ptr<CVXN27Command> command;
    const char* logName;
    const char* table;
    int code;
    uint32_t recordSize, maxPerPackage;
    std::set<int> flags;
  };
  Case cases[] = {
      {std::make_unique<CVXN27_SpecialPrice_STD>(), "ScaleN27.CVXN27_SpecialPrice_STD", "SpecialPrice", 223, 54, 1, {4, 6}},
      {std::make_unique<CVXN27_MemberPrice_STD>(), "ScaleN27.CVXN27_MemberPrice_STD", "MemberPrice", 926, 10, 8, {4, 5, 6}},
      {std::make_unique<CVXN27_MemberPrice_Norvale>(), "ScaleN27.CVXN27_MemberPrice_Norvale", "MemberPrice", 926, 8, 8, {4, 5, 6}},
      {std::make_unique<CVXN27_PaymentMethod_STD>(), "ScaleN27.CVXN27_PaymentMethod_STD", "PaymentMethod", 921, 50, 1, {4, 5, 6}},
      {std::make_unique<CVXN27_PaymentMethod_Norvale>(), "ScaleN27.CVXN27_PaymentMethod_Norvale", "PaymentMethod", 921, 21, 1, {4, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logName);
    EXPECT_STREQ(c.logName, c.command->Name());
    EXPECT_STREQ(c.table, c.command->TableName());
    EXPECT_EQ(c.code, c.command->CommandNo());
    EXPECT_EQ(c.recordSize, c.command->RecordSize());
    EXPECT_EQ(c.maxPerPackage, c.command->MaxRecordsPerPackage());
    for (int flag = 1; flag <= 6; ++flag) EXPECT_EQ(c.flags.count(flag), c.command->Flag(flag)) << "flag " << flag;
  }
}

// Member prices and payment methods want the full data record of key 0 as their empty record,
// also for the control value that otherwise gives one zero byte.
TEST(PricingCommands, DefaultRecordIsTheDataRecordOfKeyZero) {
  CVXN27_MemberPrice_STD memberPrice;
  CVXN27_MemberPrice_Norvale memberPriceNorvale;
  CVXN27_PaymentMethod_STD payment;
  CVXN27_PaymentMethod_Norvale paymentNorvale;
  struct Case {
    CVXN27Command* command;
    int control;
    size_t size;
  } cases[] = {{&memberPrice, 4, 10}, {&memberPrice, 1, 10},       {&memberPrice, 3, 12},
               {&memberPriceNorvale, 4, 8}, {&memberPriceNorvale, 7, 8}, {&memberPriceNorvale, 3, 12},
               {&payment, 4, 50},      {&payment, 3, 6},          {&paymentNorvale, 4, 21},
               {&paymentNorvale, 3, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.command->Name() << " control " << c.control);
    const vxtest::Made made = vxtest::Default(*c.command, c.control);
    ASSERT_EQ(0, made.result);
    EXPECT_EQ(std::vector<uint8_t>(c.size, 0), made.bytes);
  }
}

}  // namespace
