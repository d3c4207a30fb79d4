/*
 * Checks the tare record byte by byte in both directions, plus the settings the command reports.
 * Objects are built from JSON and encoded, and raw bytes are decoded and compared as JSON, so each
 * direction is held against fixed data and not against the other. The tests share no state; each
 * makes its own command.
 */
#include <gtest/gtest.h>

#include "records/items/tare.h"
#include "support/command_settings.h"
#include "support/hex.h"
#include "support/table_calls.h"
#include "vxhost/objects/item.h"

namespace {

using vxtest::Hex;
using vxtest::ToHex;

TEST(TareRecord, CommandSettings) {
  CVXN27_Tare_STD command;
  EXPECT_EQ(vxtest::ExpectedSettings("ScaleN27.CVXN27_Tare_STD"), vxtest::SettingsOf(command));
}

// Controls 0 and 1 give six bytes: the low byte of the number, a zero byte and the weight in four
// little-endian bytes. 300 is 0x012c, so just 2c is left of it, while control 3 gives twelve bytes
// with the number in the first four and no weight. A weight of 2.5 is rounded to 3.
TEST(TareRecord, Write) {
  struct Case {
    const char* tare;
    int control;
    const char* bytes;
  } cases[] = {
      {R"({"TareID": 5, "TareWeight": {"UnitOfMeasureCode": 1, "Weight": 1000}})", 0, "05 00 e8 03 00 00"},
      {R"({"TareID": 5})", 0, "05 00 00 00 00 00"},  // no weight object
      {R"({"TareID": 300, "TareWeight": {"Weight": 2.5}})", 0, "2c 00 03 00 00 00"},
      {R"({"TareID": 1, "TareWeight": {"Weight": -1}})", 1, "01 00 ff ff ff ff"},
      {R"({})", 0, "00 00 00 00 00 00"},
      {R"({"TareID": 300, "TareWeight": {"Weight": 1}})", 3, "2c 01 00 00 00 00 00 00 00 00 00 00"},
      {R"({"TareID": -2})", 3, "fe ff ff ff 00 00 00 00 00 00 00 00"},
  };
  CVXN27_Tare_STD command;
  for (const Case& c : cases) {
    const auto tare = vxtest::Object<CVXObjectTare>(c.tare);
    EXPECT_EQ(c.bytes, ToHex(vxtest::Encode(command, tare.get(), c.control).bytes)) << c.tare;
  }
}

// The second byte is ignored, so ff 07 reads as 255, and the unit comes back as 1 whatever the
// bytes hold. Missing trailing bytes count as zero.
TEST(TareRecord, Read) {
  struct Case {
    const char* bytes;
    const char* tare;
  } cases[] = {
      {"05 00 e8 03 00 00", R"({"TareID": 5, "TareWeight": {"UnitOfMeasureCode": 1, "Weight": 1000.0}})"},
      // Read unsigned: a weight with the top bit set stays positive.
      {"ff 07 ff ff ff ff", R"({"TareID": 255, "TareWeight": {"UnitOfMeasureCode": 1, "Weight": 4294967295.0}})"},
      {"05 00 e8 03 00", R"({"TareID": 5, "TareWeight": {"UnitOfMeasureCode": 1, "Weight": 1000.0}})"},  // one byte short
      {"09", R"({"TareID": 9, "TareWeight": {"UnitOfMeasureCode": 1, "Weight": 0.0}})"},
      {"01 00 02 00 00 00 ff", R"({"TareID": 1, "TareWeight": {"UnitOfMeasureCode": 1, "Weight": 2.0}})"},  // past the layout
  };
  CVXN27_Tare_STD command;
  for (const Case& c : cases) EXPECT_EQ(nlohmann::json::parse(c.tare), vxtest::DecodeJson(command, Hex(c.bytes))) << c.bytes;
}

}  // namespace
