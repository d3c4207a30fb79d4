/*
 * Encodes deliveries to the scale's fixed-size record and decodes them again, pinning how the
 * number survives as text. It is written in decimal and cut, so a long one comes back as a
 * different number, and the tests expect that loss. Encoded records feed the decoder in the round
 * trips, while hand-built ones cover blank, malformed and short input. The tests share just the
 * record size and the object builder.
 */
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "records/store/delivery.h"
#include "support/hex.h"
#include "support/table_calls.h"
#include "vxhost/objects/store.h"

using namespace vxtest;

namespace {

// Six bytes of number text, two zero bytes and 20 bytes of name.
constexpr size_t kSize = 28;

Owned<CVXObjectDelivery> Delivery(std::optional<int32_t> id, const char* name) {
  auto delivery = Make<CVXObjectDelivery>();
  if (id) delivery->DeliveryID(*id);
  delivery->DeliveryName(name);
  return delivery;
}

// An unset number is written as the digit 0, so it reads back as a set 0 and the difference is
// lost. A minus sign takes one of the six places: INT32_MIN keeps just -21474.
TEST(Delivery, NumberTravelsAsDecimalTextCutToSixCharacters) {
  struct Case {
    std::optional<int32_t> id;
    const char* key;
    int32_t readBack;
  };
  const Case cases[] = {
      {42, "34 32 00 00 00 00", 42},
      {1234567, "31 32 33 34 35 36", 123456},
      {-5, "2d 35 00 00 00 00", -5},
      {std::nullopt, "30 00 00 00 00 00", 0},
      {INT32_MIN, "2d 32 31 34 37 34", -21474},
  };
  CVXN27_Delivery_STD command;
  for (const Case& c : cases) {
    auto delivery = Delivery(c.id, "Dock");
    // Control 3 yields the six key bytes alone, the same ones that open the full record.
    EXPECT_EQ(c.key, ToHex(Encode(command, delivery.get(), 3).bytes));
    const Made record = Encode(command, delivery.get(), 1);
    EXPECT_EQ(ToHex(Padded(std::string(c.key) + " 00 00 44 6f 63 6b", kSize)), ToHex(record.bytes));
    auto read = Decode<CVXObjectDelivery>(command, record.bytes);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->DeliveryID().HasValue());
    EXPECT_EQ(c.readBack, read->DeliveryID().GetValueOrDefault());
    EXPECT_STREQ("Dock", read->DeliveryName());
  }
}

TEST(Delivery, NameFillingItsFieldReadsBackWhole) {
  CVXN27_Delivery_STD command;
  const std::string name(20, 'n');
  auto delivery = Delivery(7, (name + "xyz").c_str());
  const Made made = Encode(command, delivery.get(), 1);
  ASSERT_EQ(kSize, made.bytes.size());
  // The name starts at byte 8 and its 20 bytes end the record, so no zero follows and the reader
  // has to stop at the field's end.
  EXPECT_EQ('n', made.bytes.back());
  auto read = Decode<CVXObjectDelivery>(command, made.bytes);
  EXPECT_EQ(name, Text(read->DeliveryName()));
}

TEST(Delivery, ARecordWithoutANumberReadsAsZero) {
  CVXN27_Delivery_STD command;
  struct Case {
    std::vector<uint8_t> record;
    int32_t id;
  };
  const Case cases[] = {
      {Padded("00 00 00 00 00 00 00 00 41", kSize), 0},
      {Padded("34 32 41", kSize), 0},                // not a number
      {Padded("39 39", kSize - 1), 99},             // one byte short
      {Hex("31 32 33 34 35 36 37 38"), 12345678},    // digits in the padding run on to the first zero
  };
  for (const Case& c : cases) {
    auto read = Decode<CVXObjectDelivery>(command, c.record);
    ASSERT_TRUE(read);
    EXPECT_EQ(c.id, read->DeliveryID().GetValueOrDefault());
  }
}

TEST(Delivery, EmptyRecordOnlyForControl4) {
  CVXN27_Delivery_STD command;
  const Made made = Default(command, 4);
  EXPECT_EQ(0, made.result);
  EXPECT_EQ(ToHex(Padded("", kSize)), ToHex(made.bytes));
  // A refusal still counts as handled, so a caller has to look at the result to tell it from
  // success.
  for (int control : {1, 3}) {
    const Made refused = Default(command, control);
    EXPECT_TRUE(refused.handled);
    EXPECT_EQ(-99999, refused.result);
    EXPECT_TRUE(refused.bytes.empty());
  }
}

}  // namespace
