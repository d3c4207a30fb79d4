// The store's configuration: what a good file holds once read, and for each kind of mistake
// the message that names the place (line and column) and what was expected there.
#include <gtest/gtest.h>

#include <string>

#include "driver/errors.h"
#include "driver/output.h"
#include "service/store_config.h"

namespace {

// Feeds configuration texts to the reader and compares either the StoreConfig that comes back or
// the text of the InputError thrown. Good texts check defaults, resolved paths and spelling; bad
// ones are laid out in tables of cases, a broken text beside its message. Many texts are built by
// appending to kStore, so the line numbers in the messages follow from how many lines come before.
// The tests share no state beyond the plug-in path, which SetUp sets before each of them.
class StoreConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { n27::Globals().plugin = VX_PLUGIN_PATH; }
};

constexpr const char* kStore = "[store]\nid = \"0042\"\n";

TEST_F(StoreConfigTest, TheSampleStoreReadsBackWithDefaultsAndPathsFromItsFolder) {
  const n27::StoreConfig config = n27::ReadStoreConfig(std::string(VX_SAMPLES_DIR) + "/store.toml");
  EXPECT_EQ("0042", config.store.id);
  // The path begins with the sample's own folder, not the folder the test runs in.
  EXPECT_EQ(std::string(VX_SAMPLES_DIR) + "/store-work/store.db", config.store.database);
  ASSERT_EQ(6u, config.scales.size());
  int perEdition[3] = {};
  for (const n27::ScaleEntry& scale : config.scales) {
    EXPECT_EQ("127.0.0.1", scale.host);
    // Counts by edition: slot 0 for standard, 1 for Norvale, 2 for any other name. Two in each
    // slot account for the six scales.
    perEdition[scale.edition == "standard" ? 0 : scale.edition == "Norvale" ? 1 : 2]++;
  }
  EXPECT_EQ(2, perEdition[0]);
  EXPECT_EQ(2, perEdition[1]);
  EXPECT_EQ(2, perEdition[2]);
  const n27::ScaleEntry& first = config.scales[0];
  EXPECT_EQ(7101, first.port);
  EXPECT_EQ("CP1252", first.charset);
  // The scale object as the plug-in is given it: the store's id unless the scale names another.
  EXPECT_EQ((nlohmann::json{{"DeviceID", "1"}, {"DecimalDigits", 2}, {"LocalStoreID", "0042"}, {"IPAddress", "127.0.0.1"}, {"Port", 7101}}),
            first.object);
  // No tables given: every table of the edition; Delivery is the standard edition's alone.
  EXPECT_EQ(n27::TablesOfEdition("standard"), first.tables);
  EXPECT_NE(first.tables.end(), std::find(first.tables.begin(), first.tables.end(), "Delivery"));
  const n27::ScaleEntry& norvale = config.scales[2];
  EXPECT_EQ("Norvale", norvale.edition);
  EXPECT_EQ(norvale.tables.end(), std::find(norvale.tables.begin(), norvale.tables.end(), "Delivery"));
  EXPECT_EQ((std::vector<std::string>{"Item", "Tare", "PresetDefinition", "HeadingFoot", "StoreInfo"}), config.scales[1].tables);
}

TEST_F(StoreConfigTest, NamesInAnyCaseAreTakenAsTheDriverSpellsThem) {
  // The text is parsed from memory; the path beside it decides where the store's default database
  // is placed, here /stores.
  const n27::StoreConfig config = n27::ParseStoreConfig(
      std::string(kStore) + "edition = \"norvale\"\n[[scale]]\nname = \"a\"\naddress = \"[::1]:7101\"\ntables = [\"item\", \"TARE\"]\n",
      "/stores/s.toml");
  EXPECT_EQ("Norvale", config.store.edition);
  EXPECT_EQ("Norvale", config.scales[0].edition);
  // The brackets set the IPv6 address off from the port and are not part of the host.
  EXPECT_EQ("::1", config.scales[0].host);
  EXPECT_EQ((std::vector<std::string>{"Item", "Tare"}), config.scales[0].tables);
  // Beside the file; on Windows a path from the root also takes the current drive.
  EXPECT_TRUE(config.store.database.ends_with("/stores/store.db")) << config.store.database;
}

// One broken text and its message. The message starts with line and column, both counted from 1,
// which the test puts after store.toml and a colon. The text is a std::string because cases join
// it from pieces.
struct BadConfig {
  const char* name;
  std::string text;
  const char* message;  // the whole message after the file name
};

TEST_F(StoreConfigTest, EachMistakeIsNamedWithItsLineAndColumnAndWhatWasExpected) {
  const std::string scale = "[[scale]]\nname = \"a\"\naddress = \"127.0.0.1:7101\"\n";
  // The position depends on the mistake. A wrong value is reported where the value starts, an
  // unknown key where the key starts, and a missing key at the header of its table, as 3:1 for a
  // scale without an address; a file without [store] gives 1:1. A clash between two keys, such as
  // the retry cap of 10 below the base of 60, also goes to the header. A text should hold a single
  // mistake, since one exception carries one message.
  const BadConfig cases[] = {
      {"malformed TOML", "[store\nid = 1\n", "1:7: Error while parsing table header: expected ']', saw '\\n'"},
      {"no store", "[intake]\nsync = \"full\"\n", "1:1: no [store] table (expected [store] with its id)"},
      {"no store id", "[store]\nedition = \"standard\"\n", "1:1: [store] has no id (expected id = \"STORE\")"},
      {"a number for a text", "[store]\nid = 42\n", "2:6: [store] id: expected a text, found an integer"},
      {"unknown edition", std::string(kStore) + "edition = \"Norvalle\"\n",
       "3:11: [store] edition: unknown edition Norvalle (did you mean Norvale?; known: standard, Norvale, Brisken)"},
      {"unknown charset", std::string(kStore) + "charset = \"KLINGON-8\"\n",
       "3:11: [store] charset: KLINGON-8 is not a charset the host converts (it converts UTF-8, UTF8, CP1250, "
       "WINDOWS-1250, CP1251, WINDOWS-1251, CP1252, WINDOWS-1252, CP1253, WINDOWS-1253, CP1254, WINDOWS-1254, "
       "CP1255, WINDOWS-1255, CP1256, WINDOWS-1256, CP1257, WINDOWS-1257, CP1258, WINDOWS-1258, CP874, "
       "ISO-8859-1, ISO-8859-2, ISO-8859-5, ISO-8859-15, KOI8-R, IBM037, CP037, ASCII, US-ASCII, CP932, "
       "SHIFT_JIS, CP936, GBK, GB2312, CP949, EUC-KR, CP950, BIG5)"},
      {"sync mode", std::string(kStore) + "[intake]\nsync = \"often\"\n", "4:8: [intake] sync: expected \"full\" or \"normal\", found \"often\""},
      {"out of range", std::string(kStore) + "[sync]\nmax_parallel = 0\n", "4:16: [sync] max_parallel: expected an integer from 1 to 256, found 0"},
      {"cap below base", std::string(kStore) + "[sync]\nretry_base_seconds = 60\nretry_cap_seconds = 10\n",
       "3:1: [sync]: retry_cap_seconds (10) is below retry_base_seconds (60)"},
      {"time of day", std::string(kStore) + "[schedules]\nbackup_at = \"24:00\"\n",
       "4:13: [schedules] backup_at: expected a time of day \"HH:MM\", found \"24:00\""},
      {"compare interval", std::string(kStore) + "[schedules]\ncompare_every_seconds = -1\n",
       "4:25: [schedules] compare_every_seconds: expected an integer from 0 to 604800, found -1"},
      {"no address", std::string(kStore) + "[[scale]]\nname = \"a\"\n", "3:1: [[scale]] 1 (a) has no address (expected address = \"HOST:PORT\")"},
      {"bad address", std::string(kStore) + "[[scale]]\nname = \"a\"\naddress = \"127.0.0.1:70000\"\n",
       "5:11: [[scale]] 1 address: expected \"HOST:PORT\" with a port from 1 to 65535, found \"127.0.0.1:70000\""},
      {"names twice", std::string(kStore) + scale + scale, "7:8: [[scale]] 2 name: \"a\" is the name of another scale already"},
      {"unknown table", std::string(kStore) + scale + "tables = [\"Item\", \"Tares\"]\n",
       "6:19: [[scale]] 1 tables: unknown table Tares (did you mean Tare?; known: Delivery, HeadingFoot, Item, MemberPrice, PaymentMethod, "
       "PresetDefinition, RunningMessage, SpecialPrice, StoreInfo, Tare, User, VIPInfo)"},
      {"table not of the edition", std::string(kStore) + scale + "edition = \"Brisken\"\ntables = [\"Delivery\"]\n",
       "7:11: [[scale]] 1 tables: the Brisken edition has no Delivery table (it has: Item, HeadingFoot, Tare, PresetDefinition, "
       "RunningMessage, SpecialPrice, StoreInfo, MemberPrice, PaymentMethod, User)"},
      {"table twice", std::string(kStore) + scale + "tables = [\"Item\", \"item\"]\n", "6:19: [[scale]] 1 tables: Item is listed twice"},
      {"scale object field type", std::string(kStore) + scale + "DecimalDigits = \"2\"\n",
       "6:17: [[scale]] 1 DecimalDigits: expected an integer, found a text"},
      {"scale as a plain table", std::string(kStore) + "[scale]\nname = \"a\"\n", "3:1: scale: expected [[scale]] tables, found a table"},
      {"http address", std::string(kStore) + "[http]\nlisten = \"8027\"\n",
       "4:10: [http] listen: expected \"HOST:PORT\" with a port from 0 (a free one) to 65535, found \"8027\""},
      {"http open to all without a token", std::string(kStore) + "[http]\nlisten = \"0.0.0.0:8027\"\n",
       "4:10: [http] listen: 0.0.0.0:8027 is reachable from other machines, which needs token_file (or listen on 127.0.0.1)"},
      {"http body bound", std::string(kStore) + "[http]\nmax_body_bytes = 10\n",
       "4:18: [http] max_body_bytes: expected an integer from 1024 to 4294967296, found 10"},
      {"http unknown key", std::string(kStore) + "[http]\nlistn = \"127.0.0.1:1\"\n",
       "4:1: unknown key in [http] listn (did you mean listen?; known: listen, token_file, max_body_bytes)"},
      {"chain without head office", std::string(kStore) + "[chain]\ngroups = [\"north\"]\n",
       "3:1: [chain] has no db (expected db = \"postgresql://HOST/DATABASE\")"},
      {"chain with a password in its URL", std::string(kStore) + "[chain]\ndb = \"postgresql://n27:secret@hq/chain\"\n",
       "4:6: [chain] db: the URL holds a password; put it in a passfile (?passfile=PATH or PGPASSFILE)"},
      {"chain with a path for a URL", std::string(kStore) + "[chain]\ndb = \"hq.db\"\n",
       "4:6: [chain] db: expected a URL postgresql://HOST/DATABASE, found \"hq.db\""},
      {"chain with a group twice", std::string(kStore) + "[chain]\ndb = \"postgresql://hq/c\"\ngroups = [\"n\", \"n\"]\n",
       "5:16: [chain] groups: n is listed twice"},
      {"chain with a batch of none", std::string(kStore) + "[chain]\ndb = \"postgresql://hq/c\"\nbatch = 0\n",
       "5:9: [chain] batch: expected an integer from 1 to 10000, found 0"},
  };
  for (const BadConfig& bad : cases) {
    SCOPED_TRACE(bad.name);
    // Only InputError is caught; another kind of exception leaves the loop and fails the test.
    try {
      n27::ParseStoreConfig(bad.text, "store.toml");
      // Without this a text that parses would pass unnoticed. It records a failure and goes on to
      // the next case.
      ADD_FAILURE() << "read without complaint";
    } catch (const n27::InputError& error) {
      // Compared whole, so a changed word, list or column in a message must be changed here too.
      EXPECT_EQ(std::string("store.toml:") + bad.message, error.what());
    }
  }
}

// The number is the DeviceID when its whole text is a decimal from 0 to 65535: 65535 is taken,
// 65536 and -1 are out of range, 12x has a letter left over. Other DeviceIDs are still read
// without complaint and only give no number.
TEST_F(StoreConfigTest, AScaleNumbersItsSalesByItsDeviceIdWhenThatIsAScaleNumber) {
  const struct {
    const char* device;  // nullptr: none given
    std::optional<int32_t> number;
  } cases[] = {{"12", 12}, {"0", 0}, {"65535", 65535}, {"65536", std::nullopt}, {"-1", std::nullopt}, {"N27-0012", std::nullopt},
               {"12x", std::nullopt}, {nullptr, std::nullopt}};
  for (const auto& scale : cases) {
    SCOPED_TRACE(scale.device ? scale.device : "none");
    // For nullptr the line is left out altogether, so the case is a missing key and not an empty
    // one.
    const std::string device = scale.device ? std::string("DeviceID = \"") + scale.device + "\"\n" : "";
    const n27::StoreConfig config =
        n27::ParseStoreConfig(std::string(kStore) + "[[scale]]\nname = \"a\"\naddress = \"h:1\"\n" + device, "store.toml");
    EXPECT_EQ(scale.number, n27::SalesNumber(config.scales[0]));
  }
}

// Keys must match in case, unlike edition and table names: DeviceId is refused and DeviceID
// suggested. The message also lists the keys known at that place, so a new key changes these
// texts.
TEST_F(StoreConfigTest, AnUnknownKeyIsRefusedWithTheKeyMeant) {
  const struct {
    std::string text;
    // Holds the file name too, unlike the message of BadConfig.
    const char* message;
  } cases[] = {
      {std::string(kStore) + "databse = \"x.db\"\n",
       "store.toml:3:1: unknown key in [store] databse (did you mean database?; known: id, edition, charset, work, database)"},
      {std::string(kStore) + "[[scale]]\nname = \"a\"\naddress = \"h:1\"\nDeviceId = \"7\"\n",
       "store.toml:6:1: unknown key in [[scale]] 1 DeviceId (did you mean DeviceID?; known: name, address, edition, charset, tables, "
       "LocalStoreID, CWANID, ScaleTypeNumber, DeviceID, DecimalDigits)"},
      {std::string(kStore) + "[schedule]\n", "store.toml:3:2: unknown key in the file schedule (did you mean schedules?; known: store, "
                                             "intake, sync, schedules, http, chain, scale)"},
      {std::string(kStore) + "[chain]\ndb = \"postgresql://hq/chain\"\npol_seconds = 5\n",
       "store.toml:5:1: unknown key in [chain] pol_seconds (did you mean poll_seconds?; known: db, groups, batch, poll_seconds)"},
  };
  for (const auto& bad : cases) {
    try {
      n27::ParseStoreConfig(bad.text, "store.toml");
      ADD_FAILURE() << bad.text;
    } catch (const n27::InputError& error) {
      // One side is made a std::string so that the texts are compared; two char pointers would be
      // compared by address.
      EXPECT_EQ(bad.message, std::string(error.what()));
    }
  }
}

}  // namespace
