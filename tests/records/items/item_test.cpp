/*
 * Checks CVXN27_Item_STD, which turns an item object into a 68-byte record and back. Items are
 * written as JSON, encoded through the command's conversion callbacks and compared as hex, whole
 * or by a slice at a fixed offset. Tables of small items then cover one rule each: which price,
 * text or date is taken, and how values are cut to their fields. The last tests decode records,
 * also short and overlong ones, and close the circle by encoding the result again.
 */
#include <gtest/gtest.h>

#include <memory>

#include "records/items/item.h"
#include "support/command_settings.h"
#include "support/hex.h"
#include "support/table_calls.h"
#include "vxhost/objects/core.h"
#include "vxhost/objects/item.h"

namespace {

using vxtest::Hex;
using vxtest::ToHex;

// A full item, every field of the record set to a value of its own.
const char* const kFullItem = R"({
  "PluNo": 1001, "AlternativeItemIDs": ["4000000001001", "ignored"],
  "Descriptions": [{"Type": 0, "Text": "Apples"}, {"Type": 8, "DesID": 100}, {"Type": 3, "Text": "ignored"}],
  "FixedQuantity": [{"UnitOfMeasureCode": 7, "Value": 1}],
  "ItemPrices": [{"Currency": 0, "ValueTypeCode": "BasePrice", "Index": 0, "UnitOfMeasureCode": 7,
                  "PriceOverrideFlag": true, "DiscountFlag": true, "Price": 2.49}],
  "Dates": [{"UnitOfOffset": 0, "Type": 0, "Value": "7"}, {"UnitOfOffset": 0, "Type": 1, "Value": "2"}],
  "Taxes": [1, 9], "Tares": {"TareIDs": [{"TareID": 3}, {"TareID": 9}]}, "ItemGroupID": 2})";

// The flags 0x23 are bit 0 for unit 7, bit 1 for the price override and bit 5 for the discount.
// Date type 1 stands in front of type 0, the reverse of their order in the item. The second tax,
// tare and alternative ID and the description of type 3 have no place here.
const char* const kFullRecord =
    "e9030000"                                                    // 0 PLU 1001
    "34303030303030303031303031"                                  // 4 alternative ID, 13 bytes, full
    "4170706c6573 00000000000000000000000000000000000000000000"    // 17 "Apples", 28 bytes
    "00"                                                          // 45
    "f9000000"                                                    // 46 price 2.49 at 2 digits
    "01" "03" "0000"                                              // 50 tax, 51 tare, 52
    "01000000"                                                    // 54 fixed quantity
    "0200" "2300"                                                 // 58 group, 60 flags 0, 1, 5
    "0200" "0700" "6400";                                         // 62 date type 1, 64 type 0, 66 description ID

// Holds one command for the test and the two ways to look at its output: the whole record, or some
// bytes of it.
class ItemRecord : public ::testing::Test {
 protected:
  CVXN27_Item_STD command;
  // The control value selects the form: 0 gives the full record, 3 the short key record.
  std::vector<uint8_t> Record(const std::string& json, int control = 0) {
    const auto item = vxtest::Object<CVXObjectItem>(json);
    return vxtest::Encode(command, item.get(), control).bytes;
  }
  // The bytes of the record at [offset, offset + width).
  std::string Field(const std::string& json, size_t offset, size_t width) {
    const std::vector<uint8_t> record = Record(json);
    EXPECT_EQ(68u, record.size());
    // The size check above does not end the test, so this keeps the slice from reading past a
    // short record. The empty string then fails the caller's comparison as well.
    if (record.size() < offset + width) return "";
    return ToHex(record.data() + offset, width);
  }
};

TEST_F(ItemRecord, CommandSettings) {
  EXPECT_EQ(vxtest::ExpectedSettings("ScaleN27.CVXN27_Item_STD"), vxtest::SettingsOf(command));
}

TEST_F(ItemRecord, FullItemByteForByte) { EXPECT_EQ(ToHex(Hex(kFullRecord)), ToHex(Record(kFullItem))); }

TEST_F(ItemRecord, KeyRecordHoldsThePluNumberAlone) {
  EXPECT_EQ("e9 03 00 00 00 00 00 00 00 00 00 00", ToHex(Record(kFullItem, 3)));
  // The PLU is written as a signed 32-bit number, so -1 fills its four bytes with ff and the eight
  // bytes after it stay 0.
  EXPECT_EQ("ff ff ff ff 00 00 00 00 00 00 00 00", ToHex(Record(R"({"PluNo": -1})", 3)));
}

// Unset fields and empty lists are no error: the record keeps its full length and each field stays
// 0.
TEST_F(ItemRecord, EmptyItemIsAllZero) { EXPECT_EQ(std::vector<uint8_t>(68, 0), Record("{}")); }

// One row of a table: an item, the bytes to look at and their expected hex. An item appears in two
// rows when two separate fields matter.
struct FieldCase {
  const char* what;
  const char* item;
  size_t offset;
  size_t width;
  const char* bytes;
};

// Prices, flags 46..63: which of several prices the record carries.
TEST_F(ItemRecord, PriceSelection) {
  // A price is taken as BasePrice, or without a value type, if its index is 0 or unset, and as
  // Price1 in the row with index 4. The last one taken replaces the price and the flags together:
  // 3.50 gives 350 = 0x15e, and the earlier discount bit does not survive. -1.50 is -150, or
  // 0xffffff6a, and 1e300 stops at the largest 32-bit value.
  const FieldCase cases[] = {
      {"only Price2: price and flags 0", R"({"ItemPrices": [{"ValueTypeCode": "Price2", "Index": 0, "Price": 5, "DiscountFlag": true}]})", 46, 4, "00 00 00 00"},
      {"only Price2: flags 0", R"({"ItemPrices": [{"ValueTypeCode": "Price2", "Index": 0, "Price": 5, "DiscountFlag": true}]})", 60, 2, "00 00"},
      {"Price1 after BasePrice wins", R"({"ItemPrices": [{"ValueTypeCode": "BasePrice", "Index": 0, "Price": 1, "DiscountFlag": true},
                                                          {"ValueTypeCode": "Price1", "Index": 4, "Price": 3.5, "PriceOverrideFlag": true}]})", 46, 4, "5e 01 00 00"},
      {"Price1 after BasePrice: its flags alone", R"({"ItemPrices": [{"ValueTypeCode": "BasePrice", "Index": 0, "Price": 1, "DiscountFlag": true},
                                                          {"ValueTypeCode": "Price1", "Index": 4, "Price": 3.5, "PriceOverrideFlag": true}]})", 60, 2, "02 00"},
      {"BasePrice of index 1 skipped", R"({"ItemPrices": [{"ValueTypeCode": "BasePrice", "Index": 1, "Price": 9}]})", 46, 4, "00 00 00 00"},
      {"null value type with index 0 taken", R"({"ItemPrices": [{"Index": 0, "Price": 0.01, "UnitOfMeasureCode": 7}]})", 46, 4, "01 00 00 00"},
      {"null value type and null index taken", R"({"ItemPrices": [{"Price": 0.02}]})", 46, 4, "02 00 00 00"},
      {"value type compared case-sensitively", R"({"ItemPrices": [{"ValueTypeCode": "price1", "Price": 1}]})", 46, 4, "00 00 00 00"},
      {"unit 7 sets flag bit 0", R"({"ItemPrices": [{"Price": 1, "UnitOfMeasureCode": 7}]})", 60, 2, "01 00"},
      {"negative price in two's complement", R"({"ItemPrices": [{"Price": -1.5}]})", 46, 4, "6a ff ff ff"},
      {"price too large saturates", R"({"ItemPrices": [{"Price": 1e300}]})", 46, 4, "ff ff ff 7f"},
  };
  for (const FieldCase& c : cases) EXPECT_EQ(c.bytes, Field(c.item, c.offset, c.width)) << c.what;
}

TEST_F(ItemRecord, TextFields) {
  // The description field is 28 bytes from 17, and byte 45 after it stays 0, so a full text still
  // ends in a zero. The alternative ID has no such byte: 13 characters run right up to 17. Lengths
  // count after conversion, where "è" is the single byte e8. 65537 is 0x10001, of which the ID
  // keeps 1.
  const FieldCase cases[] = {
      {"description cut to 28 bytes", R"({"Descriptions": [{"Type": 0, "Text": "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"}]})", 17, 29,
       "41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 51 52 53 54 55 56 57 58 59 5a 30 31 00"},
      {"description of 28 bytes then the zero byte", R"({"Descriptions": [{"Type": 0, "Text": "ABCDEFGHIJKLMNOPQRSTUVWXYZ01"}]})", 44, 2, "31 00"},
      {"a null description type counts as the text", R"({"Descriptions": [{"Text": "A"}]})", 17, 2, "41 00"},
      // Each text description replaces the whole field: no tail of the longer one before it.
      {"the last text description stands whole", R"({"Descriptions": [{"Type": 0, "Text": "Long description"}, {"Type": 0, "Text": "Short"}]})",
       17, 8, "53 68 6f 72 74 00 00 00"},
      {"a text that does not convert leaves the one before", R"({"Descriptions": [{"Type": 0, "Text": "Kept"}, {"Type": 0, "Text": "日本"}]})",
       17, 5, "4b 65 70 74 00"},
      {"charset conversion to CP1252", R"({"Descriptions": [{"Type": 0, "Text": "Crème"}]})", 17, 6, "43 72 e8 6d 65 00"},
      {"alternative ID cut to 13 bytes", R"({"AlternativeItemIDs": ["12345678901234"]})", 4, 14,
       "31 32 33 34 35 36 37 38 39 30 31 32 33 00"},
      {"only the first alternative ID", R"({"AlternativeItemIDs": ["A", "B"]})", 4, 2, "41 00"},
      {"description ID cut to 16 bits", R"({"Descriptions": [{"Type": 8, "DesID": 65537}]})", 66, 2, "01 00"},
  };
  for (const FieldCase& c : cases) EXPECT_EQ(c.bytes, Field(c.item, c.offset, c.width)) << c.what;
}

TEST_F(ItemRecord, DatesAndNumbersCutToTheirFields) {
  // A date needs offset unit 0 or none, and type 0 or 1. Text is read up to the first character
  // that is no digit, after leading blanks; without a number the field is left as it was, which is
  // 0 or an earlier date's value. Numbers keep their low bits: 70000 is 0x11170 and leaves 0x1170,
  // and 300 leaves 0x2c. The fixed quantity is rounded, 2.5 becoming 3.
  const FieldCase cases[] = {
      {"date of another offset unit ignored", R"({"Dates": [{"UnitOfOffset": 1, "Type": 0, "Value": "9"}]})", 62, 4, "00 00 00 00"},
      {"date value not a number writes 0", R"({"Dates": [{"UnitOfOffset": 0, "Type": 0, "Value": "abc"}]})", 64, 2, "00 00"},
      {"date value read as far as it is a number", R"({"Dates": [{"Type": 1, "Value": " 12days"}]})", 62, 2, "0c 00"},
      {"a bad date value keeps the one before", R"({"Dates": [{"Type": 0, "Value": "5"}, {"Type": 0, "Value": "x"}]})", 64, 2, "05 00"},
      {"date value cut to 16 bits", R"({"Dates": [{"Type": 0, "Value": "70000"}]})", 64, 2, "70 11"},
      {"negative date value", R"({"Dates": [{"Type": 0, "Value": "-1"}]})", 64, 2, "ff ff"},
      {"date value beyond an int keeps its low bits", R"({"Dates": [{"Type": 0, "Value": "4294967297"}]})", 64, 2, "01 00"},
      {"date of another type ignored", R"({"Dates": [{"Type": 2, "Value": "9"}]})", 62, 4, "00 00 00 00"},
      {"tax cut to 8 bits", R"({"Taxes": [300]})", 50, 1, "2c"},
      {"tare cut to 8 bits", R"({"Tares": {"TareIDs": [{"TareID": 300}]}})", 51, 1, "2c"},
      {"tares without IDs", R"({"Tares": {"TareIDs": []}})", 51, 1, "00"},
      {"item group cut to 16 bits", R"({"ItemGroupID": 70000})", 58, 2, "70 11"},
      {"only the first fixed quantity", R"({"FixedQuantity": [{"Value": 2.5}, {"Value": 7}]})", 54, 4, "03 00 00 00"},
  };
  for (const FieldCase& c : cases) EXPECT_EQ(c.bytes, Field(c.item, c.offset, c.width)) << c.what;
}

// The digits count as a power of ten on the price: 2.49 gives 249 with two digits, 2490 = 0x9ba
// with three and 2 with none.
TEST_F(ItemRecord, DecimalDigitsFromTheScaleWhenSet) {
  const char* item = R"({"ItemPrices": [{"Price": 2.49}]})";
  CVXWeighnetScale scale;
  // The scale is handed over once and changed afterwards. The later results show that its digits
  // are looked up for each record and not remembered from this call.
  command.Scale(&scale);
  EXPECT_EQ("f9 00 00 00", Field(item, 46, 4));  // user setting, 2
  scale.DecimalDigits(3);
  EXPECT_EQ("ba 09 00 00", Field(item, 46, 4));
  // 0 is a setting of its own and does not fall back to the user setting as an unset value does.
  scale.DecimalDigits(0);
  EXPECT_EQ("02 00 00 00", Field(item, 46, 4));
}

// Builds its own command, because the fixture's would be constructed outside the GBK scope.
TEST(ItemCharset, CommandKeepsTheCharsetItWasBuiltWith) {
  // The charset scope ends when the lambda returns, before anything is encoded. The GBK bytes
  // below can therefore only come from what the command kept at construction, and decoding has to
  // use the same charset.
  const auto gbk = [] {
    vxtest::CharsetScope charset("GBK");
    return std::make_unique<CVXN27_Item_STD>();
  }();
  const auto item = vxtest::Object<CVXObjectItem>(R"({"Descriptions": [{"Type": 0, "Text": "苹果"}]})");
  const std::vector<uint8_t> record = vxtest::Encode(*gbk, item.get(), 0).bytes;
  ASSERT_EQ(68u, record.size());
  EXPECT_EQ("c6 bb b9 fb 00", ToHex(record.data() + 17, 5));
  const nlohmann::json back = vxtest::DecodeJson(*gbk, record);
  EXPECT_EQ("苹果", back["Descriptions"][0]["Text"]);
}

TEST_F(ItemRecord, ReadBackFullRecord) {
  // Differs from kFullItem where the record holds less: the fixed quantity comes back with unit 1
  // in place of 7, the dates follow the record's order without an offset unit, and the ignored
  // entries are gone.
  const nlohmann::json expected = nlohmann::json::parse(R"({
    "PluNo": 1001, "AlternativeItemIDs": ["4000000001001"],
    "Descriptions": [{"Type": 0, "Text": "Apples"}, {"Type": 8, "DesID": 100}],
    "FixedQuantity": [{"UnitOfMeasureCode": 1, "Value": 1.0}],
    "ItemPrices": [{"Currency": 0, "ValueTypeCode": "BasePrice", "Index": 0, "UnitOfMeasureCode": 7,
                    "PriceOverrideFlag": true, "DiscountFlag": true, "Price": 2.49}],
    "Dates": [{"Type": 1, "Value": "2"}, {"Type": 0, "Value": "7"}],
    "Taxes": [1], "Tares": {"TareIDs": [{"TareID": 3}]}, "ItemGroupID": 2})");
  int result = 0;
  EXPECT_EQ(expected, vxtest::DecodeJson(command, Hex(kFullRecord), &result));
  EXPECT_EQ(0, result);
}

TEST_F(ItemRecord, ReadBackShortAndLongRecords) {
  // Ten bytes: the PLU number and six bytes of the alternative ID; everything else zero.
  const nlohmann::json expected = nlohmann::json::parse(R"({
    "PluNo": 7, "AlternativeItemIDs": ["ABCDEF"],
    "FixedQuantity": [{"UnitOfMeasureCode": 1, "Value": 0.0}],
    "ItemPrices": [{"Currency": 0, "ValueTypeCode": "BasePrice", "Index": 0, "UnitOfMeasureCode": 0,
                    "PriceOverrideFlag": false, "DiscountFlag": false, "Price": 0.0}],
    "Dates": [{"Type": 1, "Value": "0"}, {"Type": 0, "Value": "0"}],
    "Taxes": [0], "Tares": {"TareIDs": [{"TareID": 0}]}, "ItemGroupID": 0})");
  // Missing bytes count as zero, so lists such as prices, taxes and tares still get one entry of
  // zeros. Descriptions are the exception: with an empty text and ID 0 the list is absent.
  EXPECT_EQ(expected, vxtest::DecodeJson(command, Hex("07000000 414243444546")));

  std::vector<uint8_t> oneShort = Hex(kFullRecord);
  // The full record has 0 in this byte, so losing it would not show. With 1 the ID is 356, and 100
  // once the byte is cut off.
  oneShort[67] = 0x01;  // description ID 0x0164 in full
  std::vector<uint8_t> longer = oneShort;
  longer.push_back(0xff);  // bytes past the layout are not read
  EXPECT_EQ(356, vxtest::DecodeJson(command, longer)["Descriptions"][1]["DesID"]);
  oneShort.pop_back();
  EXPECT_EQ(100, vxtest::DecodeJson(command, oneShort)["Descriptions"][1]["DesID"]);

  // Even a record without bytes gives an item, with PLU 0.
  const nlohmann::json empty = vxtest::DecodeJson(command, {});
  EXPECT_EQ(0, empty["PluNo"]);
  EXPECT_FALSE(empty.contains("Descriptions"));
}

TEST_F(ItemRecord, ReadBackNumbersAndTexts) {
  std::vector<uint8_t> record = Hex(kFullRecord);
  record[0] = record[1] = record[2] = record[3] = 0xff;  // PLU -1
  // 0xffffff6a is -150 as a signed number, the same bytes the price table expects for -1.50.
  record[46] = 0x6a, record[47] = record[48] = record[49] = 0xff;  // price -1.50
  // The byte replaces the "A" of "Apples" and must come back as UTF-8, two bytes in the JSON text.
  record[17] = 0xe8;                                     // "èpples" in CP1252
  const nlohmann::json item = vxtest::DecodeJson(command, record);
  EXPECT_EQ(-1, item["PluNo"]);
  EXPECT_EQ(-1.5, item["ItemPrices"][0]["Price"]);
  EXPECT_EQ("èpples", item["Descriptions"][0]["Text"]);
}

// The item goes through JSON text between the two conversions, so a value lost there would show
// too. The changed quantity unit and the missing offset units do no harm, since the record stores
// neither.
TEST_F(ItemRecord, RoundTripKeepsTheRecord) {
  const std::vector<uint8_t> record = Hex(kFullRecord);
  const nlohmann::json item = vxtest::DecodeJson(command, record);
  const auto back = vxtest::Object<CVXObjectItem>(item.dump());
  EXPECT_EQ(ToHex(record), ToHex(vxtest::Encode(command, back.get(), 0).bytes));
}

}  // namespace
