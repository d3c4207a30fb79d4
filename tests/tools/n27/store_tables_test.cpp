// n27's table subcommands over the store, staff and customer tables of the built plug-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/n27_run.h"
#include "support/hex.h"

namespace {

using vxtest::Hex;
using vxtest::RunN27;

// A JSON array of n copies of one object.
std::string Copies(const std::string& object, int n) {
  std::string array = "[";
  // The comma goes before each object but the first, so the text stays valid JSON; n = 0 gives an
  // empty array.
  for (int i = 0; i < n; ++i) array += (i ? "," : "") + object;
  return array + "]";
}

// Each case passes more objects than one package takes, so the full first package and the
// remainder in the second both show. The counts bracket the bound on record bytes: 243 records of
// 6 bytes (1458) still share a package, while a 244th (1464) starts a new one. Control and edition
// change the record length and with it the count: a Delivery record is 28 bytes, but 6 under
// control 3.
TEST(N27StoreTables, PackagesFillUpToTheByteBound) {
  struct Case {
    std::vector<std::string> args;
    std::string object;
    int objects;
    std::vector<int> counts;  // records per package
    // Bytes of one record, not hex digits.
    int length;
    int code;
  };
  const Case cases[] = {
      {{"--table", "HeadingFoot"}, R"({"Type": 5, "Text": "Hi"})", 12, {10, 2}, 140, 211},
      {{"--table", "RunningMessage"}, R"({"Text": "Hi"})", 15, {14, 1}, 100, 213},
      {{"--table", "StoreInfo"}, R"({"StoreName": "S"})", 21, {20, 1}, 72, 212},
      {{"--table", "Delivery"}, R"({"DeliveryID": 1})", 53, {52, 1}, 28, 928},
      {{"--table", "Delivery", "--control", "3"}, R"({"DeliveryID": 1})", 244, {243, 1}, 6, 928},
      {{"--table", "User"}, R"({"UserID": 1})", 67, {66, 1}, 22, 204},
      {{"--table", "User", "--edition", "Brisken"}, R"({"UserID": 1})", 53, {52, 1}, 28, 204},
      {{"--table", "User", "--control", "3"}, R"({"UserID": 1})", 122, {121, 1}, 12, 204},
      {{"--table", "VIPInfo"}, R"({"MagicID": 1})", 13, {12, 1}, 114, 911},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"encode"};
    // The options follow the subcommand in order, and each case starts with --table, which is why
    // c.args[1] is the table's name in the failure messages.
    args.insert(args.end(), c.args.begin(), c.args.end());
    const vxtest::N27Result run = RunN27(args, Copies(c.object, c.objects));
    ASSERT_EQ(0, run.status) << run.err;
    const std::vector<nlohmann::json> lines = run.Lines();
    // Stops the test on a mismatch, because the loop below indexes c.counts by output line.
    ASSERT_EQ(c.counts.size(), lines.size()) << c.args[1];
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(c.counts[i], lines[i]["result"]) << c.args[1];
      EXPECT_EQ(c.length, lines[i]["length"]) << c.args[1];
      const std::vector<uint8_t> package = Hex(lines[i]["package"].get<std::string>());
      // A package is 18 bytes plus its records: ten of 140 bytes make 1418. Asserting the size
      // first also makes the reads of bytes 8 and 9 below valid.
      ASSERT_EQ(18u + static_cast<size_t>(c.counts[i] * c.length), package.size());
      // The table code is stored low byte first: 928 is 0x03A0, so byte 8 is A0 and byte 9 is 03.
      EXPECT_EQ(c.code, package[8] | package[9] << 8);
    }
  }
}

TEST(N27StoreTables, HeadingTextTravelsOnlyWithControlOne) {
  const std::string text = R"([{"Type": 5, "Text": "ABC"}])";
  const vxtest::N27Result write = RunN27({"encode", "--table", "HeadingFoot", "--control", "1"}, text);
  ASSERT_EQ(0, write.status) << write.err;
  // 41 42 43 is "ABC". Ten digits and 270 zeros make 280, the 140 bytes of a full record.
  EXPECT_EQ("0001414243" + std::string(270, '0'), write.Lines().at(0)["records"][0]);
  const vxtest::N27Result other = RunN27({"encode", "--table", "HeadingFoot", "--control", "2"}, text);
  // The same 280 digits with the text bytes zero; only the leading 0001 is left.
  EXPECT_EQ("0001" + std::string(276, '0'), other.Lines().at(0)["records"][0]);
}

// Input is hex text, with spaces allowed and records shorter than full length accepted. Numbers
// are low byte first, so 7011 is 0x1170, UserID 4464. The same User bytes give no Password by
// default, a masked one under Brisken, and the plain 1234 only with --show-secrets.
TEST(N27StoreTables, RecordsBackToHostObjects) {
  struct Case {
    std::vector<std::string> args;
    std::string records;
    const char* object;
  };
  const Case cases[] = {
      {{"--table", "HeadingFoot"}, "0101414243\n", R"({"HFID": 1, "Type": 7, "Text": "ABC"})"},
      {{"--table", "RunningMessage"}, "48 69\n", R"({"Text": "Hi"})"},
      {{"--table", "StoreInfo"}, "0500 53fc64\n", R"({"StoreID": "1", "StoreName": "Süd"})"},
      {{"--table", "Delivery"}, "2d35 00000000 0000 446f636b\n", R"({"DeliveryID": -5, "DeliveryName": "Dock"})"},
      {{"--table", "User"}, "7011 416e6e 0000000000000000000000000000000000 31323334\n",
       R"({"UserID": 4464, "UserName": "Ann"})"},
      {{"--table", "User", "--edition", "Brisken"}, "7011 416e6e 0000000000000000000000000000000000 31323334\n",
       R"({"UserID": 4464, "UserName": "Ann", "Password": "********"})"},
      {{"--table", "User", "--edition", "Brisken", "--show-secrets"},
       "7011 416e6e 0000000000000000000000000000000000 31323334\n",
       R"({"UserID": 4464, "UserName": "Ann", "Password": "1234"})"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"decode-records"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const vxtest::N27Result run = RunN27(args, c.records);
    ASSERT_EQ(0, run.status) << run.err;
    // Comparing parsed JSON ignores key order and spacing, yet a missing or additional field, such
    // as an unexpected Password, fails.
    EXPECT_EQ(nlohmann::json::parse(c.object), run.Lines().at(0)) << c.args[1];
  }
}

TEST(N27StoreTables, DefaultRecords) {
  struct Case {
    std::vector<std::string> args;
    // Only the leading hex digits; the loop fills the rest with zeros.
    const char* record;
  };
  const Case cases[] = {
      {{"--table", "StoreInfo", "--control", "4"}, "0100"},  // then 70 zero bytes
      {{"--table", "StoreInfo", "--control", "3"}, "0100"},
      {{"--table", "Delivery", "--control", "4"}, ""},
      {{"--table", "VIPInfo", "--control", "4"}, ""},
      {{"--table", "HeadingFoot", "--control", "4"}, "00"},
  };
  // Record lengths in bytes, matched to the cases by position: a new case needs its length at the
  // same index.
  const size_t lengths[] = {72, 2, 28, 114, 1};
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::vector<std::string> args = {"default"};
    args.insert(args.end(), cases[i].args.begin(), cases[i].args.end());
    const vxtest::N27Result run = RunN27(args);
    ASSERT_EQ(0, run.status) << run.err;
    std::string record = cases[i].record;
    // Two digits per byte: for 72 bytes, "0100" grows to 144 digits, and an empty string becomes
    // all zeros.
    record.resize(2 * lengths[i], '0');
    EXPECT_EQ(record, run.Lines().at(0)["record"]) << cases[i].args[1];
  }
}

// What the plug-in or the edition refuses: one line on stderr, exit 2, nothing on stdout.
TEST(N27StoreTables, RefusalsNameTheTable) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    const char* message;
  };
  // The first three cases fail with a result code for the record asked for; the last two fail
  // because the edition's list lacks the command, even though the array is empty.
  const Case cases[] = {
      {{"decode-records", "--table", "VIPInfo"}, "00\n", "made no object (result -99999 (failed))"},
      {{"default", "--table", "Delivery", "--control", "3"}, "", "made no default record (result -99999 (failed))"},
      {{"default", "--table", "User", "--control", "1"}, "", "made no default record (result -99999 (failed))"},
      {{"encode", "--table", "Delivery", "--edition", "Brisken"}, "[]", "CScaleN27TD_Brisken list has no such command"},
      {{"encode", "--table", "VIPInfo", "--edition", "Norvale"}, "[]", "CScaleN27TD_Norvale list has no such command"},
  };
  for (const Case& c : cases) {
    const vxtest::N27Result run = RunN27(c.args, c.input);
    EXPECT_EQ(2, run.status) << c.message;
    EXPECT_EQ("", run.out) << c.message;
    // The message is only a fragment, so the text around it may change without failing the test.
    EXPECT_NE(std::string::npos, run.err.find(c.message)) << run.err;
  }
}

}  // namespace
