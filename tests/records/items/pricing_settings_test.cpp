/*
 * Checks what the pricing commands have in common: their settings under the right log name, and
 * the record each gives when asked for a default. The first test walks over one command of each
 * kind, and the second covers the member price and payment method commands for several control
 * values.
 */
#include <gtest/gtest.h>

#include <memory>

#include "records/items/member_price.h"
#include "records/items/payment_method.h"
#include "records/items/pricing_support.h"
#include "records/items/special_price.h"
#include "support/command_settings.h"

namespace {

TEST(PricingCommands, SettingsOfEachTable) {
  struct Case {
    std::unique_ptr<CVXN27Command> command;
    const char* logName;
  };
  // Each entry owns its command through the base class pointer, so one loop can compare commands
  // of different types.
  const Case cases[] = {
      {std::make_unique<CVXN27_SpecialPrice_STD>(), "ScaleN27.CVXN27_SpecialPrice_STD"},
      {std::make_unique<CVXN27_MemberPrice_STD>(), "ScaleN27.CVXN27_MemberPrice_STD"},
      {std::make_unique<CVXN27_MemberPrice_Norvale>(), "ScaleN27.CVXN27_MemberPrice_Norvale"},
      {std::make_unique<CVXN27_PaymentMethod_STD>(), "ScaleN27.CVXN27_PaymentMethod_STD"},
      {std::make_unique<CVXN27_PaymentMethod_Norvale>(), "ScaleN27.CVXN27_PaymentMethod_Norvale"},
  };
  for (const Case& c : cases) EXPECT_EQ(vxtest::ExpectedSettings(c.logName), vxtest::SettingsOf(*c.command));
}

// Member prices and payment methods want the full data record of key 0 as their empty record,
// also for the control value that otherwise gives one zero byte.
TEST(PricingCommands, DefaultRecordIsTheDataRecordOfKeyZero) {
  CVXN27_MemberPrice_STD memberPrice;
  CVXN27_MemberPrice_Norvale memberPriceNorvale;
  CVXN27_PaymentMethod_STD payment;
  CVXN27_PaymentMethod_Norvale paymentNorvale;
  // Control 3 asks for the key record, so its size applies: 12 bytes for member prices and 6 for
  // payment methods. The other control values give the data record size, 10 or 8 and 50 or 21
  // bytes.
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
    // Key 0 leaves no byte set in any layout. For Norvale, 0 * 4 + 0 is a zero item key, and
    // payment ID 0 has code byte 0.
    EXPECT_EQ(std::vector<uint8_t>(c.size, 0), made.bytes);
  }
}

}  // namespace
