// n27 check: the preflight names every field the scale record changes, found by the plug-in's
// own conversion and read-back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/n27_run.h"

namespace {

using vxtest::RunN27;

// The held value stays JSON because it is text for a cut description but a number for a cut group
// number or price.
struct Change {
  int index;
  std::string field;
  std::string change;
  nlohmann::json held;
};

// The change lines of a run (every line but the summary), in order.
std::vector<Change> ChangesOf(const vxtest::N27Result& run) {
  std::vector<Change> changes;
  // A line counts as a change when it has a "field" key, and must then carry index, change and
  // held too: the line is const, so operator[] cannot insert a missing key.
  for (const nlohmann::json& line : run.Lines())
    if (line.contains("field")) changes.push_back({line["index"], line["field"], line["change"], line["held"]});
  return changes;
}

TEST(N27Check, NamesCutTextsUnrepresentableTextsAndNumbersCutToTheirFields) {
  // The third item is the control: its accented text fits CP1252 and its dates survive, so it must
  // add no change line.
  const std::string items = R"([
    {"PluNo": 1, "Descriptions": [{"Type": 0, "Text": "Apples Braeburn from the valley orchards"}],
     "ItemPrices": [{"ValueTypeCode": "BasePrice", "Index": 0, "Price": 99999999999.0}], "ItemGroupID": 70000},
    {"PluNo": 2, "Descriptions": [{"Type": 0, "Text": "苹果"}]},
    {"PluNo": 3, "Descriptions": [{"Type": 0, "Text": "Crème fraîche"}], "Dates": [{"Type": 1, "Value": "2"}, {"Type": 0, "Value": "7"}]}
  ])";
  const vxtest::N27Result run = RunN27({"check", "--table", "Item"}, items);
  EXPECT_EQ(1, run.status) << run.err;
  const std::vector<Change> changes = ChangesOf(run);
  // Stops the test here on a wrong count, since the checks below index into the vector.
  ASSERT_EQ(4u, changes.size()) << run.out;
  // The item record's description field is 28 bytes; its group number 16 bits; its price a
  // 32-bit count of hundredths. CP1252 has no Chinese, so the plug-in leaves that text empty.
  EXPECT_EQ("Descriptions[0].Text", changes[0].field);
  EXPECT_EQ("cut", changes[0].change);
  EXPECT_EQ("Apples Braeburn from the val", changes[0].held);
  // The group number is expected before the price although the input lists it after.
  EXPECT_EQ("ItemGroupID", changes[1].field);
  EXPECT_EQ("cut", changes[1].change);
  // Only the low 16 bits survive: 70000 - 65536 = 4464.
  EXPECT_EQ(70000 - 65536, changes[1].held);
  EXPECT_EQ("ItemPrices[0].Price", changes[2].field);
  EXPECT_EQ("saturated", changes[2].change);
  // The price stops at the largest signed 32-bit count, 2147483647 hundredths, instead of wrapping
  // as the group number does.
  EXPECT_DOUBLE_EQ(21474836.47, changes[2].held.get<double>());
  EXPECT_EQ(1, changes[3].index);
  EXPECT_EQ("Descriptions[0].Text", changes[3].field);
  EXPECT_EQ("not representable", changes[3].change);
  EXPECT_EQ("", changes[3].held);
  const nlohmann::json summary = run.Lines().back();
  EXPECT_EQ(3, summary["objects"]);
  // Counts objects, not change lines: the first item's three changes count once, and the second
  // item makes two.
  EXPECT_EQ(2, summary["changed"]);
  EXPECT_EQ(0, summary["refused"]);
  EXPECT_EQ(nlohmann::json({{"PluNo", 2}}), run.Lines()[3]["key"]);
}

TEST(N27Check, CharsetDecidesWhatIsRepresentable) {
  // The number is too large for its field under either charset, while è and î exist in CP1252 but
  // not in ASCII, so only the name's outcome depends on the option.
  const std::string deliveries = R"([{"DeliveryID": 1234567, "DeliveryName": "Crème fraîche"}])";
  struct Case {
    std::string charset;
    std::vector<std::string> changes;  // field: change
  };
  const Case cases[] = {
      {"CP1252", {"DeliveryID: cut"}},
      {"ASCII", {"DeliveryID: cut", "DeliveryName: not representable"}},
  };
  for (const Case& c : cases) {
    const vxtest::N27Result run = RunN27({"check", "--table", "Delivery", "--charset", c.charset}, deliveries);
    EXPECT_EQ(1, run.status) << run.err;
    std::vector<std::string> found;
    // Joining field and change into one string lets a single vector comparison check content,
    // order and count.
    for (const Change& change : ChangesOf(run)) found.push_back(change.field + ": " + change.change);
    EXPECT_EQ(c.changes, found) << c.charset;
  }
}

TEST(N27Check, RefusedObjectsAreNamedWithTheirResult) {
  const vxtest::N27Result run =
      RunN27({"check", "--table", "PaymentMethod"}, R"([{"PaymentID": 1, "DriverName": 0}, {"PaymentID": 2, "DriverName": 5}])");
  EXPECT_EQ(1, run.status) << run.err;
  const std::vector<nlohmann::json> lines = run.Lines();
  // One line for the refused second payment and one for the summary; the accepted first payment
  // prints nothing.
  ASSERT_EQ(2u, lines.size()) << run.out;
  EXPECT_EQ(1, lines[0]["index"]);
  EXPECT_TRUE(lines[0]["refused"].get<bool>());
  EXPECT_LT(lines[0]["result"].get<int>(), 0);
  EXPECT_TRUE(lines[0]["resultName"].is_string());
  // In the summary "refused" is a count, whereas in an object's own line it is a boolean.
  EXPECT_EQ(1, lines[1]["refused"]);
}

TEST(N27Check, SamplesGoToTheScaleAsTheyStand) {
  const std::vector<std::pair<std::string, std::string>> tables = {
      {"Item", "items.json"},       {"Tare", "tares.json"},         {"PresetDefinition", "presets.json"},
      {"MemberPrice", "MemberPrice.json"}, {"HeadingFoot", "HeadingFoot.json"}, {"User", "User.json"},
  };
  for (const auto& [table, file] : tables) {
    const vxtest::N27Result run = RunN27({"check", "--table", table, std::string(VX_SAMPLES_DIR) + "/" + file});
    EXPECT_EQ(0, run.status) << table << ": " << run.out << run.err;
    // The summary alone means that no sample object was changed or refused.
    EXPECT_EQ(1u, run.Lines().size()) << table;
  }
}

TEST(N27Check, TablesThatCannotBeCheckedSaySo) {
  // Status 2 marks a table that cannot be checked at all, unlike 1, which reports changes or
  // refusals.
  EXPECT_EQ(2, RunN27({"check", "--table", "SpecialPrice"}, R"([{"SpecialPriceID": 1}])").status);
  const vxtest::N27Result vip = RunN27({"check", "--table", "VIPInfo"}, R"([{"MagicID": 1}])");
  // This table still ends with status 0, so only the message on the error stream tells the user
  // that its values were not compared.
  EXPECT_EQ(0, vip.status);
  EXPECT_NE(std::string::npos, vip.err.find("do not read back")) << vip.err;
}

}  // namespace
