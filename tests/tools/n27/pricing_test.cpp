// n27 over the pricing tables and the Norvale item: the samples through the built plug-in.
#include <gtest/gtest.h>

#include <fstream>

#include "support/n27_run.h"
#include "support/hex.h"

namespace {

using vxtest::Hex;
using vxtest::RunN27;

const std::string kSamples = VX_SAMPLES_DIR;

nlohmann::json Sample(const std::string& name) { return nlohmann::json::parse(std::ifstream(kSamples + "/" + name)); }

// The table number is bytes 8 and 9 of the package, low byte first: e0 00 gives 224. A package too
// short to hold them gives -1, which matches no table.
int TableOf(const std::vector<uint8_t>& package) { return package.size() > 9 ? package[8] | package[9] << 8 : -1; }

// Each campaign: its package for table 223, then its items from start index 0 on, eight to
// a package for table 224.
TEST(N27SpecialPrice, CampaignThenItsItemPackages) {
  const vxtest::N27Result run = RunN27({"encode", "--table", "SpecialPrice", "--control", "1", kSamples + "/SpecialPrice.json"});
  ASSERT_EQ(0, run.status) << run.err;
  const nlohmann::json samples = Sample("SpecialPrice.json");
  std::vector<nlohmann::json> lines = run.Lines();
  // Position in the flat list of output lines. Campaign and item lines share that list, so each
  // one checked moves it forward, and the size is asserted before each access.
  size_t next = 0;
  for (size_t index = 0; index < samples.size(); ++index) {
    ASSERT_LT(next, lines.size());
    const nlohmann::json& campaign = lines[next++];
    EXPECT_EQ(index, campaign["index"]);
    EXPECT_EQ(1, campaign["result"]);
    const std::vector<uint8_t> package = Hex(campaign["package"].get<std::string>());
    EXPECT_EQ(223, TableOf(package));
    // 18 bytes surround the data of every package here; the campaign record itself takes 54.
    EXPECT_EQ(18u + 54u, package.size());
    const size_t items = samples[index]["SpecialPricePlus"].size();
    // Ten items would make two packages: start 0 with 8 items in 18 + 160 = 178 bytes, then start
    // 8 with 2 items in 58. A campaign without items has no item line.
    for (size_t start = 0; start < items;) {
      ASSERT_LT(next, lines.size());
      const nlohmann::json& line = lines[next++];
      const size_t count = std::min<size_t>(8, items - start);
      EXPECT_EQ(start, line["start"]);
      EXPECT_EQ(count, line["result"]);
      const std::vector<uint8_t> itemPackage = Hex(line["package"].get<std::string>());
      EXPECT_EQ(224, TableOf(itemPackage));
      EXPECT_EQ(18 + 20 * count, itemPackage.size());
      start += count;
    }
  }
  // No line may be left over after the last campaign.
  EXPECT_EQ(lines.size(), next);
}

TEST(N27SpecialPrice, DefaultPackagesAndNoReadingBack) {
  const vxtest::N27Result defaults = RunN27({"default", "--table", "SpecialPrice", "--control", "4"});
  ASSERT_EQ(0, defaults.status) << defaults.err;
  ASSERT_EQ(2u, defaults.Lines().size());
  for (const nlohmann::json& line : defaults.Lines()) {
    const std::vector<uint8_t> package = Hex(line["package"].get<std::string>());
    // The 18 bytes of every package and a single byte of data, in place of a whole record.
    EXPECT_EQ(19u, package.size()) << "one zero byte";
  }
  // The campaign's package comes before the items', as in encode.
  EXPECT_EQ(223, TableOf(Hex(defaults.Lines()[0]["package"].get<std::string>())));
  EXPECT_EQ(224, TableOf(Hex(defaults.Lines()[1]["package"].get<std::string>())));

  // The refusal names the line of input as well as the command.
  const vxtest::N27Result read = RunN27({"decode-records", "--table", "SpecialPrice"}, "0c00\n");
  EXPECT_EQ(2, read.status);
  EXPECT_NE(std::string::npos, read.err.find("stdin line 1: the ScaleN27.CVXN27_SpecialPrice_STD command does not read special prices back"))
      << read.err;
}

// The samples encode through the edition's command and the records read back to the
// sample's values; fields a record does not carry are named.
TEST(N27Pricing, SamplesReadBackThroughEachEdition) {
  // recordSize is in bytes, so the hex text of a record is twice as long. notCarried lists the
  // sample fields that the edition's record has no room for.
  struct Case {
    const char* table;
    const char* edition;
    size_t recordSize;
    std::vector<std::string> notCarried;
  } cases[] = {
      {"MemberPrice", "standard", 10, {"MemberLevel", "UnitOfMeasureCode"}},
      {"MemberPrice", "Norvale", 8, {"UnitOfMeasureCode"}},
      {"PaymentMethod", "standard", 50, {"PasswordInputType"}},
      {"PaymentMethod", "Norvale", 21, {"PayTimesLimit", "KeyNo", "AmountInputType", "PrintCardNumber", "PrintCardRemain",
                                         "CardNoType", "DefaultAmount", "PasswordInputType", "DriverName", "Storage"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " " + c.edition);
    const std::string file = kSamples + "/" + c.table + ".json";
    const vxtest::N27Result encoded = RunN27({"encode", "--table", c.table, "--edition", c.edition, file});
    ASSERT_EQ(0, encoded.status) << encoded.err;
    // Records of all output lines are joined one a line, the form decode-records reads from stdin.
    std::string records;
    for (const nlohmann::json& line : encoded.Lines())
      for (const nlohmann::json& record : line["records"]) {
        EXPECT_EQ(2 * c.recordSize, record.get<std::string>().size());
        records += record.get<std::string>() + "\n";
      }
    const vxtest::N27Result decoded = RunN27({"decode-records", "--table", c.table, "--edition", c.edition}, records);
    ASSERT_EQ(0, decoded.status) << decoded.err;
    const nlohmann::json samples = Sample(std::string(c.table) + ".json");
    const std::vector<nlohmann::json> back = decoded.Lines();
    // Must stop the test on a mismatch, since the loop indexes both lists by the same i.
    ASSERT_EQ(samples.size(), back.size());
    for (size_t i = 0; i < back.size(); ++i) {
      nlohmann::json expected = samples[i];
      nlohmann::json got = back[i];
      // Dropped from both sides, so it does not matter whether decoding omits such a field or
      // fills in a default.
      for (const std::string& key : c.notCarried) expected.erase(key), got.erase(key);
      // A payment without a device reads back without one; a scale record is always enabled.
      for (auto it = got.begin(); it != got.end();) it = expected.contains(it.key()) ? std::next(it) : got.erase(it);
      EXPECT_EQ(expected, got) << i;
    }
  }
}

// The Norvale item carries the price quantity at offset 62, where the standard item has the
// date of type 1.
TEST(N27Item, NorvaleEditionHasItsOwnItemRecord) {
  // One input with both a quantity of 3 and a date of 7, so the value found at the offset tells
  // which layout was used.
  const std::string item = R"([{"PluNo": 1, "ItemPrices": [{"Price": 1.0, "Quantity": 3}],
                                 "Dates": [{"UnitOfOffset": 0, "Type": 1, "Value": "7"}]}])";
  const vxtest::N27Result norvale = RunN27({"encode", "--table", "Item", "--edition", "Norvale"}, item);
  ASSERT_EQ(0, norvale.status) << norvale.err;
  // Byte 62 starts at hex digit 124, and four digits are one word, low byte first: 0300 is 3.
  EXPECT_EQ("0300", norvale.Lines().at(0)["records"][0].get<std::string>().substr(124, 4));
  // Without --edition the standard record is written, and the same place holds the date's 7.
  const vxtest::N27Result standard = RunN27({"encode", "--table", "Item"}, item);
  EXPECT_EQ("0700", standard.Lines().at(0)["records"][0].get<std::string>().substr(124, 4));
  const vxtest::N27Result commands = RunN27({"commands", "--edition", "Norvale"});
  EXPECT_EQ("CVXN27_Item_Norvale", commands.Lines().at(0)["class"]);
}

}  // namespace
