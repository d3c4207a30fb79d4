// n27's master-data subcommands over the built plug-in.
#include <gtest/gtest.h>

#include "support/n27_run.h"
#include "support/hex.h"
#include "vxhost/common.h"

namespace {

using vxtest::Hex;
using vxtest::RunN27;

const std::string kSamples = VX_SAMPLES_DIR;

TEST(N27Commands, ListsEachCommandWithItsSettings) {
  const vxtest::N27Result run = RunN27({"commands"});
  ASSERT_EQ(0, run.status) << run.err;
  // Each output line is one command. Reading with at(0) throws on an empty output, which fails the
  // test instead of reading past the end.
  const nlohmann::json item = run.Lines().at(0);
  // Both sides are parsed JSON, so the order of the keys and the spacing do not matter here, but
  // an added or missing key does.
  EXPECT_EQ(nlohmann::json::parse(R"({"class": "CVXN27_Item_STD", "log": "ScaleN27.CVXN27_Item_STD", "table": "Item",
    "code": 207, "recordSize": 68, "maxPerPackage": 8, "flags": [1, 1, 1, 1, 1, 1]})"), item);
  const vxtest::N27Result norvale = RunN27({"commands", "--edition", "Norvale"});
  ASSERT_EQ(0, norvale.status) << norvale.err;
  // The edition chooses the command classes: none of the lines for Norvale may name the standard
  // edition's Item class.
  for (const nlohmann::json& command : norvale.Lines()) EXPECT_NE("CVXN27_Item_STD", command["class"]);
}

// Checks a package frame: lengths, table code, CRC over bytes 1 to 15 + N.
void ExpectPackage(const std::vector<uint8_t>& package, size_t records, size_t recordLength, int tableCode) {
  // The frame adds 18 bytes to the records: 16 before them and 2 of CRC after them. Eight items of
  // 68 bytes make 544 bytes of records and a package of 562.
  const size_t n = records * recordLength;
  // The size is asserted before any byte is indexed. A failure here leaves only this helper; the
  // test that called it goes on.
  ASSERT_EQ(18 + n, package.size());
  EXPECT_EQ(0x02, package[0]);
  // Numbers in the frame have their low byte first: a length of 562 is 0x0232 and stands as 32 02.
  // The shift binds tighter than the bitwise or, so no parentheses are needed.
  EXPECT_EQ(18 + n, package[1] | package[2] << 8);
  EXPECT_EQ(records, package[4] | package[5] << 8);
  EXPECT_EQ(recordLength, package[6] | package[7] << 8);
  EXPECT_EQ(tableCode, package[8] | package[9] << 8);
  EXPECT_TRUE(vxframe::CrcHolds(package));
}

TEST(N27Encode, ItemsGoEightToAPackageFromStartIndexZero) {
  const vxtest::N27Result run = RunN27({"encode", "--table", "Item", kSamples + "/items.json"});
  ASSERT_EQ(0, run.status) << run.err;
  const std::vector<nlohmann::json> lines = run.Lines();
  // At least two packages are needed to see that the start index moves on from one to the next.
  ASSERT_GE(lines.size(), 2u);
  // Sums the results so far. Each package has to start where the one before it ended, so a skipped
  // or repeated item shows up as a wrong start.
  int start = 0;
  for (const nlohmann::json& line : lines) {
    EXPECT_EQ(start, line["start"]);
    const int count = line["result"];
    EXPECT_EQ(static_cast<size_t>(count), line["records"].size());
    // Only the last package may hold fewer than eight records; comparing addresses tells whether
    // this line is the last element of the vector.
    EXPECT_TRUE(count == 8 || &line == &lines.back()) << line.dump();
    EXPECT_EQ(68, line["length"]);
    // The records are printed one by one and again inside the package. They are joined here in
    // their order to be compared with the package's body, which lies between the 16 bytes of
    // header and the 2 bytes of CRC.
    std::vector<uint8_t> records;
    for (const auto& record : line["records"]) {
      const std::vector<uint8_t> bytes = Hex(record.get<std::string>());
      EXPECT_EQ(68u, bytes.size());
      records.insert(records.end(), bytes.begin(), bytes.end());
    }
    const std::vector<uint8_t> package = Hex(line["package"].get<std::string>());
    ExpectPackage(package, static_cast<size_t>(count), 68, 207);
    EXPECT_EQ(records, std::vector<uint8_t>(package.begin() + 16, package.end() - 2));
    start += count;
  }
}

// A long array is read as the download reaches it: the packages still end where they end in
// the whole list, across the points where n27 lets go of the objects already sent.
TEST(N27Encode, LongArraysStreamInWholePackages) {
  // 6001 is 750 times 8 plus 1, so the last package holds a single item and a boundary that
  // slipped by one would change its count.
  constexpr int kItems = 6001;
  std::string input = "[";
  for (int plu = 1; plu <= kItems; ++plu) input += (plu > 1 ? ",\n" : "") + std::string("{\"PluNo\":") + std::to_string(plu) + "}";
  input += "]";
  const vxtest::N27Result run = RunN27({"encode", "--table", "Item"}, input);
  ASSERT_EQ(0, run.status) << run.err;
  const std::vector<nlohmann::json> lines = run.Lines();
  // The division rounds up: (6001 + 7) / 8 is 751 packages, the last of them starting at 6000.
  ASSERT_EQ(static_cast<size_t>((kItems + 7) / 8), lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(static_cast<int>(i * 8), lines[i]["start"]);
    EXPECT_EQ(i + 1 < lines.size() ? 8 : 1, lines[i]["result"]);
  }
  // An empty array is no download at all.
  const vxtest::N27Result none = RunN27({"encode", "--table", "Item"}, " [ ]\n");
  // Brackets with nothing between them are valid input and succeed silently, while input of blanks
  // alone is refused as empty.
  EXPECT_EQ(0, none.status) << none.err;
  EXPECT_EQ("", none.out);
  EXPECT_EQ("", none.err);
}

// An element in a form the fast parser leaves to nlohmann (here a number longer than it
// reads) makes the very same records, in its place among the others.
TEST(N27Encode, ElementsLeftToTheFullParserMakeTheSameRecords) {
  // The text stops right after the digits of the price, so that further digits can be added before
  // the brackets are closed.
  const std::string item = R"({"PluNo": 7, "Descriptions": [{"Type": 0, "Text": "K\u00e4se"}], "ItemPrices": [{"Price": 1.25)";
  const std::string plain = "[{\"PluNo\": 6}, " + item + "}]}, {\"PluNo\": 8}]";
  // Two hundred zeros after 1.25 make the number longer without changing its value. The neighbours
  // 6 and 8 show whether the element keeps its place.
  const std::string unusual = "[{\"PluNo\": 6}, " + item + std::string(200, '0') + "}]}, {\"PluNo\": 8}]";
  const vxtest::N27Result expected = RunN27({"encode", "--table", "Item"}, plain);
  ASSERT_EQ(0, expected.status) << expected.err;
  // The whole output is compared, packages included; a run that refused the long number would
  // print something else and fail here too.
  EXPECT_EQ(expected.out, RunN27({"encode", "--table", "Item"}, unusual).out);
}

// A bad entry far into an input ends the run there: what came before it is printed.
TEST(N27Encode, ARefusalInTheMiddleFollowsTheResultsBeforeIt) {
  // Items 1 to 3000 take the indexes 0 to 2999, so the bad entry is the one that the message calls
  // [3000].
  std::string input = "[";
  for (int plu = 1; plu <= 3000; ++plu) input += std::string("{\"PluNo\":") + std::to_string(plu) + "},";
  input += "{\"PluNo\":\"x\"}]";
  const vxtest::N27Result run = RunN27({"encode", "--table", "Item"}, input);
  EXPECT_EQ(2, run.status);
  EXPECT_FALSE(run.Lines().empty());
  EXPECT_NE(std::string::npos, run.err.find("stdin: [3000] PluNo: expected an integer")) << run.err;
  // Decoding behaves alike: the first line is a whole tare record and is printed, then the second
  // line ends the run.
  const vxtest::N27Result records = RunN27({"decode-records", "--table", "Tare"}, "010000000000\nzz\n");
  EXPECT_EQ(2, records.status);
  EXPECT_EQ(1u, records.Lines().size());
  EXPECT_NE(std::string::npos, records.err.find("stdin line 2, column 1: 'z' is not a hex digit")) << records.err;
}

TEST(N27Encode, OptionsReachThePlugIn) {
  // The values are chosen so that each option shows in the bytes: 258 is 0x0102 and gives 02 01 00
  // 00, the character is c6 bb in GBK, and 1.5 with three decimals is 1500, or 0x05dc.
  const std::string item = R"([{"PluNo": 258, "ItemPrices": [{"Price": 1.5}], "Descriptions": [{"Type": 0, "Text": "苹"}]}])";
  const vxtest::N27Result run = RunN27({"encode", "--table", "Item", "--decimal-digits", "3", "--charset", "GBK",
                                        "--control", "2", "--scale", R"({"ScaleTypeNumber": 9})"}, item);
  ASSERT_EQ(0, run.status) << run.err;
  const std::vector<uint8_t> record = Hex(run.Lines().at(0)["records"][0].get<std::string>());
  EXPECT_EQ("02 01 00 00", vxtest::ToHex(record.data(), 4));
  EXPECT_EQ("c6 bb 00", vxtest::ToHex(record.data() + 17, 3));
  EXPECT_EQ("dc 05 00 00", vxtest::ToHex(record.data() + 46, 4));  // 1.5 at 3 digits
  const std::vector<uint8_t> package = Hex(run.Lines().at(0)["package"].get<std::string>());
  EXPECT_EQ(2, package[3]);   // control
  EXPECT_EQ(9, package[10]);  // scale type

  // Without --decimal-digits the scale object's own DecimalDigits applies: 1.5 with no decimals is
  // stored as 2. The price is at byte 46, which is character 92 of the hex text, two characters to
  // a byte.
  const vxtest::N27Result scaleDigits = RunN27({"encode", "--table", "Item", "--scale", R"({"DecimalDigits": 0})"}, item);
  EXPECT_EQ("02000000", scaleDigits.Lines().at(0)["records"][0].get<std::string>().substr(92, 8));

  // With control 3 the same item gives a record of only 12 bytes: PluNo 258 in the first four and
  // zeros after it, although the item has a price and a description.
  const vxtest::N27Result key = RunN27({"encode", "--table", "Item", "--control", "3"}, item);
  EXPECT_EQ("020100000000000000000000", key.Lines().at(0)["records"][0]);
}

TEST(N27Encode, TaresAndPresetKeys) {
  // A tare record is six bytes: the ID in two and the weight in four, low byte first, so 5 is 05
  // 00 and 1000 is e8 03 00 00. The second tare has no weight and gets zeros.
  const vxtest::N27Result tares = RunN27({"encode", "--table", "Tare"}, R"([{"TareID": 5, "TareWeight": {"Weight": 1000}}, {"TareID": 6}])");
  ASSERT_EQ(0, tares.status) << tares.err;
  EXPECT_EQ(nlohmann::json::parse(R"(["0500e8030000", "060000000000"])"), tares.Lines().at(0)["records"]);
  ExpectPackage(Hex(tares.Lines().at(0)["package"].get<std::string>()), 2, 6, 215);

  // Only the first key can be converted. The second has another Type, and the third has a
  // destination value that is not a number.
  const std::string keys = R"([{"KeyNo": 1, "Level": 2, "Type": 0, "Destination": {"Value": "7"}},
                                {"KeyNo": 2, "Type": 1, "Destination": {"Value": "7"}},
                                {"KeyNo": 3, "Type": 0, "Destination": {"Value": "x"}}])";
  const vxtest::N27Result presets = RunN27({"encode", "--table", "PresetDefinition", "--param", "100", "--control", "0"}, keys);
  // Keys that cannot be converted do not fail the run: it still exits with 0 and reports them in
  // their own lines.
  ASSERT_EQ(0, presets.status) << presets.err;
  const std::vector<nlohmann::json> lines = presets.Lines();
  ASSERT_EQ(3u, lines.size());
  // Preset keys are printed one to a line with their index, not gathered in packages. The
  // destination value 7 is the byte after the first four, and a key with the result -99999 has
  // neither length nor record.
  EXPECT_EQ(nlohmann::json::parse(R"({"index": 0, "result": 0, "length": 14, "record": "6b00000007000000000000000000"})"), lines[0]);
  EXPECT_EQ(nlohmann::json::parse(R"({"index": 1, "result": -99999})"), lines[1]);
  EXPECT_EQ(nlohmann::json::parse(R"({"index": 2, "result": -99999})"), lines[2]);
  EXPECT_EQ("", presets.err);  // the log line only with --verbose
  // The option stands before the subcommand. The message has to come from the third key, since the
  // values of the other two are integers.
  const vxtest::N27Result verbose = RunN27({"--verbose", "encode", "--table", "PresetDefinition"}, keys);
  EXPECT_NE(std::string::npos, verbose.err.find("key->Destination->Value can not be realized as integer")) << verbose.err;
}

TEST(N27DecodeRecords, RecordsBackToHostObjects) {
  // Spaces, colons and hyphens between the digits, capital letters and an empty line are all
  // accepted. Both records are far shorter than the 68 bytes of a full item: e9 03 00 00 is PluNo
  // 1001, and 41 42 is the text AB.
  const std::string records = "e9 03 00 00 41 42\n\nE9:03-00-00\n";
  const vxtest::N27Result run = RunN27({"decode-records", "--table", "Item"}, records);
  ASSERT_EQ(0, run.status) << run.err;
  const std::vector<nlohmann::json> lines = run.Lines();
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(1001, lines[0]["PluNo"]);
  EXPECT_EQ("AB", lines[0]["AlternativeItemIDs"][0]);
  EXPECT_EQ(1001, lines[1]["PluNo"]);

  // The six bytes are used up by the ID and the weight, so the UnitOfMeasureCode in the object is
  // supplied by the decoding.
  const vxtest::N27Result tare = RunN27({"decode-records", "--table", "Tare"}, "0500e8030000\n");
  EXPECT_EQ(nlohmann::json::parse(R"({"TareID": 5, "TareWeight": {"UnitOfMeasureCode": 1, "Weight": 1000.0}})"), tare.Lines().at(0));
  // A single byte is enough to give the key number, and it is read as signed: c8 is 200, which
  // becomes 200 - 256 = -56.
  const vxtest::N27Result preset = RunN27({"decode-records", "--table", "PresetDefinition"}, "c8\n");
  EXPECT_EQ(-56, preset.Lines().at(0)["KeyNo"]);
}

// The records of the samples, read back into host objects and sent again, are the same records.
TEST(N27DecodeRecords, SampleRecordsSurviveTheRoundTrip) {
  for (const char* table : {"Item", "Tare"}) {
    const std::string sample = kSamples + (std::string(table) == "Item" ? "/items.json" : "/tares.json");
    const vxtest::N27Result sent = RunN27({"encode", "--table", table, sample});
    ASSERT_EQ(0, sent.status) << sent.err;
    std::string records;
    // Records are gathered one after another whatever package they came in, so the comparison at
    // the end is about their bytes and order, not about how they were packed.
    nlohmann::json sentRecords = nlohmann::json::array();
    for (const nlohmann::json& line : sent.Lines())
      for (const auto& record : line["records"]) {
        records += record.get<std::string>() + "\n";
        sentRecords.push_back(record);
      }
    const vxtest::N27Result read = RunN27({"decode-records", "--table", table}, records);
    ASSERT_EQ(0, read.status) << read.err;
    // Decoding prints one object to a line while encoding takes a JSON array, so the objects are
    // put into an array before they are sent again.
    nlohmann::json objects = nlohmann::json::array();
    for (const nlohmann::json& object : read.Lines()) objects.push_back(object);
    const vxtest::N27Result again = RunN27({"encode", "--table", table}, objects.dump());
    ASSERT_EQ(0, again.status) << again.err;
    nlohmann::json againRecords = nlohmann::json::array();
    for (const nlohmann::json& line : again.Lines())
      for (const auto& record : line["records"]) againRecords.push_back(record);
    // Records are compared and not host objects, so a key of the sample that the record does not
    // carry makes no difference.
    EXPECT_EQ(sentRecords, againRecords) << table;
  }
}

TEST(N27Default, DefaultRecords) {
  const vxtest::N27Result one = RunN27({"default", "--table", "Item", "--control", "4"});
  ASSERT_EQ(0, one.status) << one.err;
  // The control value decides the form of the default record: with 4 an item's is a single zero
  // byte, while a tare with 0 below has the full six bytes.
  EXPECT_EQ(nlohmann::json::parse(R"({"result": 0, "length": 1, "record": "00"})"), one.Lines().at(0));
  const vxtest::N27Result full = RunN27({"default", "--table", "Tare", "--control", "0"});
  EXPECT_EQ(nlohmann::json::parse(R"({"result": 0, "length": 6, "record": "000000000000"})"), full.Lines().at(0));
}

// Every refusal: one line on stderr naming what and where, exit 2, nothing on stdout.
TEST(N27Errors, BadInputIsRefusedInOneLine) {
  // Lines and columns count from 1 and a column names the offending character: in the first case
  // the brace after the comma is the 14th. When the input ends too early, the column is one past
  // its last character, so 13 characters give column 14. Indexes in square brackets count from 0.
  struct Case {
    std::vector<std::string> args;
    std::string input;
    const char* message;
  } cases[] = {
      // Malformed JSON by its line and column, in the array or inside an element.
      {{"encode", "--table", "Item"}, "[{\"PluNo\": 1,}]", "stdin line 1, column 14: malformed JSON"},
      {{"encode", "--table", "Item"}, "[\n {\"PluNo\": 1,\n  \"Taxes\": [1 2]}]", "stdin line 3, column 15: malformed JSON"},
      {{"encode", "--table", "Item"}, "[\n {\"PluNo\": 1}\n {\"PluNo\": 2}]", "stdin line 3, column 2: malformed JSON: expected ','"},
      {{"encode", "--table", "Item"}, "[{\"PluNo\": 1},\n]", "stdin line 2, column 1: malformed JSON: expected a value, found ']'"},
      {{"encode", "--table", "Item"}, "[{\"PluNo\": 1}", "stdin line 1, column 14: malformed JSON: the input ends inside the array"},
      {{"encode", "--table", "Item"}, "[{\"PluNo\": 1", "stdin line 1, column 13: malformed JSON"},
      {{"encode", "--table", "Item"}, "[] []", "stdin line 1, column 4: malformed JSON: unexpected text after the array"},
      {{"check", "--table", "Item"}, "[{\"PluNo\": tru}]", "stdin line 1, column 15: malformed JSON"},
      // Elements the fast parser leaves to nlohmann are refused in nlohmann's words, as all are.
      {{"encode", "--table", "Item"}, "[{\"PluNo\": 1, \"Descriptions\": [{\"Text\": \"\\udc00\"}]}]",
       "stdin line 1, column 47: malformed JSON: syntax error while parsing value - invalid string: surrogate "
       "U+DC00..U+DFFF must follow U+D800..U+DBFF; last read: '\"\\udc00'"},
      {{"encode", "--table", "Item"}, "[{\"PluNo\": 1},\n {\"PluNo\": 2, \"Zz\": " + std::string(70, '[') + std::string(70, ']') + "}]",
       "stdin: [1] Zz: unknown key"},
      {{"encode", "--table", "Item"}, "[{\"PluNo\": 0e400}]", "stdin: [0] PluNo: expected an integer"},
      // Nothing at all is an empty input, not a syntax error.
      {{"encode", "--table", "Item"}, "", "stdin: empty input"},
      {{"check", "--table", "Item"}, " \r\n\t\n", "stdin: empty input"},
      {{"encode", "--table", "Item", "--scale", "  "}, "[]", "--scale: empty input"},
      {{"encode", "--table", "Item"}, "{\"PluNo\": 1}", "stdin: expected a JSON array of Item objects"},
      {{"encode", "--table", "Item"}, "[{\"PluNo\": 1}, {\"Plu\": 1}]", "stdin: [1] Plu"},
      {{"encode", "--table", "Item"}, "[{\"PluNo\": \"one\"}]", "stdin: [0] PluNo"},
      {{"encode", "--table", "Item"}, "[3]", "stdin: [0]"},
      {{"encode", "--table", "Item", "/no/such/items.json"}, "", "cannot read /no/such/items.json"},
      {{"encode", "--table", "Items"}, "[]", "--table: unknown table Items (did you mean Item?"},
      {{"encode", "--table", "Item", "--edition", "Nordic"}, "[]", "--edition: unknown edition Nordic"},
      {{"encode", "--table", "Item", "--charset", "NO-SUCH-SET"}, "[]", "--charset NO-SUCH-SET"},
      {{"encode", "--table", "Item", "--scale", "{\"DecimalDigits\": true}"}, "[]", "--scale: DecimalDigits"},
      {{"encode", "--table", "Item", "--scale", "{"}, "[]", "--scale line 1, column 2: malformed JSON"},
      {{"decode-records", "--table", "Item"}, " \ne90\n", "stdin line 2: odd number of hex digits"},
      {{"decode-records", "--table", "Item"}, "\n\ne9 0g\n", "stdin line 3, column 5: 'g' is not a hex digit"},
      {{"default", "--table", "PresetDefinition", "--control", "0"}, "", "does not answer ConvertLegacyDefaultDataToScaleData"},
      {{"default", "--table", "Item"}, "", "--control is required"},
      {{"encode", "--table", "Item", "--control", "x"}, "[]", "--control: Value x not in range 0 to 7"},
  };
  for (const Case& c : cases) {
    const vxtest::N27Result run = RunN27(c.args, c.input);
    EXPECT_EQ(2, run.status) << c.message;
    EXPECT_EQ("", run.out) << c.message;
    // Each message is a part of the error line, so a case needs to give only as much of it as
    // matters.
    EXPECT_NE(std::string::npos, run.err.find(c.message)) << run.err;
    // Exactly one line break means one complete line, with no usage text or second error after it.
    EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
  }
  // A plug-in that cannot be loaded exits with 2 like bad input, not with the 3 that stands for a
  // failing scale or network.
  const vxtest::N27Result noPlugin = RunN27({"commands"}, "", "/no/such/libVXScaleN27.so");
  EXPECT_EQ(2, noPlugin.status);
  EXPECT_NE(std::string::npos, noPlugin.err.find("cannot load the plug-in /no/such/libVXScaleN27.so")) << noPlugin.err;
}

}  // namespace
