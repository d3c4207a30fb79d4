// Master data in a real store database in a scratch folder: revisions, tombstones, what
// each scale acknowledged, and the import through the plug-in, which changes all or nothing.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "driver/errors.h"
#include "driver/output.h"
#include "intake/ticket_store.h"
#include "service/master_import.h"
#include "service/master_store.h"
#include "service/store_config.h"
#include "support/n27_run.h"

namespace {

namespace fs = std::filesystem;

class Scratch : public ::testing::Test {
 protected:
  Scratch() : m_path(fs::temp_directory_path() / ("n27-service-" + std::to_string(s_process) + "-" + std::to_string(s_next++))) {
    fs::create_directories(m_path);
    n27::Globals().plugin = VX_PLUGIN_PATH;
  }
  ~Scratch() override { fs::remove_all(m_path); }
  std::string File(const std::string& name) const { return (m_path / name).string(); }
  std::string Write(const std::string& name, const std::string& text) const {
    std::ofstream(File(name)) << text;
    return File(name);
  }
  // A store with a standard and a Norvale scale, its database in the folder.
  n27::StoreConfig Config() const {
    return n27::ParseStoreConfig(
        "[store]\nid = \"7\"\n"
        "[[scale]]\nname = \"std\"\naddress = \"127.0.0.1:7101\"\n"
        "[[scale]]\nname = \"nor\"\naddress = \"127.0.0.1:7102\"\nedition = \"Norvale\"\ntables = [\"Item\", \"Tare\"]\n",
        File("store.toml"));
  }
  int64_t Rows(const char* sql) const {
    sqlite3* db = nullptr;
    sqlite3_open_v2(File("store.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    const int64_t value = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
  }

 private:
  static inline const unsigned s_process = std::random_device{}();
  static inline int s_next = 0;
  fs::path m_path;
};

using MasterStoreTest = Scratch;

n27::TableImport Tares(std::vector<std::pair<std::string, int>> keyedWeights, bool replace = false) {
  n27::TableImport import{"Tare", {}, replace};
  for (const auto& [key, weight] : keyedWeights) import.objects.push_back({key, {{"TareNo", weight}}});
  return import;
}

TEST_F(MasterStoreTest, ChangesTakeRevisionsInOrderAndTombstonesWaitForEveryScaleTakingTheirTable) {
  n27::MasterStore store(File("store.db"));
  const n27::TableImport first = Tares({{"01", 1}, {"02", 2}, {"03", 3}});
  n27::ImportCounts counts = store.Import({&first, 1})[0];
  EXPECT_EQ(3u, counts.added);
  EXPECT_EQ(3, store.LastRevision());

  // 01 unchanged, 02 changed, 03 removed by the replace, 04 added.
  const n27::TableImport second = Tares({{"01", 1}, {"02", 20}, {"04", 4}}, true);
  counts = store.Import({&second, 1})[0];
  EXPECT_EQ(1u, counts.unchanged);
  EXPECT_EQ(1u, counts.changed);
  EXPECT_EQ(1u, counts.added);
  EXPECT_EQ(1u, counts.removed);
  std::vector<std::string> order;
  for (const n27::MasterObject& row : store.Since(3)) order.push_back(row.key + (row.removed ? "-" : "+"));
  EXPECT_EQ((std::vector<std::string>{"02+", "04+", "03-"}), order);
  EXPECT_EQ(3u, store.Objects("Tare").size());

  const std::vector<n27::ScaleTables> scales = {{"a", {"Tare"}}, {"b", {"Tare", "Item"}}, {"c", {"Item"}}};
  store.Acknowledge("a", "Tare", 6);
  EXPECT_EQ(0u, store.PurgeTombstones(scales));  // b has not seen the removal
  // Three objects and a tombstone to send.
  EXPECT_EQ((std::map<std::string, int64_t>{{"Tare", 4}, {"Item", 0}}), store.Pending(scales[1]));
  store.Acknowledge("b", "Tare", 6);
  EXPECT_EQ(1u, store.PurgeTombstones(scales));  // c does not take tares
  EXPECT_EQ(6, store.LastRevision());
  EXPECT_EQ(6, store.Acknowledged("b", "Tare"));

  // A revision is never given out twice, also once the highest one is purged.
  const n27::TableImport third = Tares({{"03", 3}});
  store.Import({&third, 1});
  EXPECT_EQ(7, store.LastRevision());
}

TEST_F(MasterStoreTest, ObjectsSharingAKeyAreKeptWholeAndRemovedTogether) {
  n27::MasterStore store(File("store.db"));
  const n27::TableImport both = Tares({{"e9", 1}, {"e9", 2}, {"ea", 3}});
  store.Import({&both, 1});
  const n27::TableImport one = Tares({{"e9", 1}});
  const n27::ImportCounts counts = store.Import({&one, 1})[0];
  EXPECT_EQ(1u, counts.unchanged);
  EXPECT_EQ(1u, counts.removed);  // the second e9; ea stays without --replace
  EXPECT_EQ(2u, store.Objects("Tare").size());
  const std::string keys[] = {"ea", "ff"};
  EXPECT_EQ(std::vector<std::string>{"ff"}, store.Remove("Tare", keys));
  EXPECT_EQ(1u, store.Objects("Tare").size());
}

TEST_F(MasterStoreTest, TheTicketStoreAndTheMasterDataShareTheDatabaseAndANewerMasterDataIsRefused) {
  { const n27::TicketStore tickets(File("store.db"), n27::TicketStore::Access::Write); }
  const auto ticketSchema = Rows("PRAGMA user_version");  // the ticket store's own
  { n27::MasterStore store(File("store.db")); }  // added to a ticket store
  { const n27::TicketStore tickets(File("store.db"), n27::TicketStore::Access::Read); }
  EXPECT_EQ(n27::MasterStore::SchemaVersion(), Rows("SELECT version FROM master_schema"));
  EXPECT_EQ(ticketSchema, Rows("PRAGMA user_version"));
  EXPECT_EQ(0, Rows("SELECT count(*) FROM master_objects"));

  sqlite3* db = nullptr;
  sqlite3_open(File("store.db").c_str(), &db);
  sqlite3_exec(db, "UPDATE master_schema SET version = 99", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  EXPECT_THROW(n27::MasterStore(File("store.db")), n27::InputError);
  EXPECT_EQ(99, Rows("SELECT version FROM master_schema"));
}

TEST_F(MasterStoreTest, AStoreOfTheVersionBeforeIsUpgradedWithWhatItHeldAndKeepsWhatTheSchedulesFind) {
  {
    n27::MasterStore store(File("store.db"));
    const n27::TableImport tares = Tares({{"01", 1}});
    store.Import({&tares, 1});
    store.RecordHealth({"a", true, "2027-01-04T10:00:00Z", "", "", "", 3, 0});
  }
  // As the version before the schedules left it: no table of what they found, nor of what was pulled from head office.
  sqlite3* db = nullptr;
  sqlite3_open(File("store.db").c_str(), &db);
  const char* before = "DROP TABLE scale_checks; DROP TABLE master_pulled; UPDATE master_schema SET version = 2";
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, before, nullptr, nullptr, nullptr));
  sqlite3_close(db);

  n27::MasterStore store(File("store.db"));
  EXPECT_EQ(n27::MasterStore::SchemaVersion(), Rows("SELECT version FROM master_schema"));
  EXPECT_EQ(1u, store.Objects("Tare").size());
  ASSERT_TRUE(store.Health("a"));
  EXPECT_EQ(3, store.Health("a")->packages);
  EXPECT_FALSE(store.Checks("a"));

  // Each finding as it was recorded; what was never found stays none, and null in its JSON form.
  n27::ScaleChecks checks;
  checks.scale = "a";
  checks.clockDriftSeconds = -42;
  checks.clockCheckedAt = "2027-01-04T10:00:00Z";
  checks.lastBackupError = "backup failed: Receive Data Error";
  store.RecordChecks(checks);
  checks.drifted = 0;
  store.RecordChecks(checks);
  const std::optional<n27::ScaleChecks> read = store.Checks("a");
  ASSERT_TRUE(read);
  EXPECT_EQ(checks.Json(), read->Json());
  EXPECT_EQ(-42, read->Json()["clockDriftSeconds"]);
  EXPECT_EQ(0, read->Json()["drifted"]);
  EXPECT_TRUE(read->Json()["lastBackup"].is_null());
  EXPECT_TRUE(read->Json()["clockSetAt"].is_null());
}

using MasterImportTest = Scratch;

n27::ImportRequest Request(const std::string& input, const std::string& table = "") {
  n27::ImportRequest request;
  request.input = input;
  request.table = table;
  return request;
}

TEST_F(MasterImportTest, TheSamplesImportKeyedAsTheScaleDeletesThemAndAgainUnchanged) {
  const n27::StoreConfig config = Config();
  const n27::ImportReport first = n27::ImportMasterData(config, Request(VX_SAMPLES_DIR));
  ASSERT_TRUE(first.written);
  size_t objects = 0;
  for (const n27::TableImportReport& table : first.tables) {
    EXPECT_EQ(table.objects, table.counts.added) << table.counts.table;
    objects += table.objects;
  }
  EXPECT_EQ(static_cast<int64_t>(objects), first.revision);

  const n27::ImportReport again = n27::ImportMasterData(config, Request(VX_SAMPLES_DIR));
  for (const n27::TableImportReport& table : again.tables) EXPECT_EQ(table.objects, table.counts.unchanged) << table.counts.table;
  EXPECT_EQ(first.revision, again.revision);

  n27::MasterStore store(config.store.database);
  const auto keyed = [&store](const char* table, const std::string& key) {
    std::vector<nlohmann::json> found;
    for (const n27::MasterObject& row : store.Objects(table))
      if (row.key == key) found.push_back(row.object);
    return found;
  };
  // An item by its 12-byte key record (PLU 1001), the store by its 2-byte one; a VIP
  // customer, whose record is the same for every control value, by its number; the running
  // message, whose first member is its text, by its position.
  EXPECT_EQ(1001, keyed("Item", "e90300000000000000000000").at(0)["PluNo"]);
  EXPECT_EQ(1u, keyed("StoreInfo", "0100").size());
  EXPECT_EQ(1u, keyed("VIPInfo", "MagicID=100245").size());
  EXPECT_EQ(1u, keyed("RunningMessage", "#0").size());
  // The two member prices of PLU 1001 share the key the scale deletes them by.
  const std::vector<nlohmann::json> prices = keyed("MemberPrice", "e90300000000000000000000");
  ASSERT_EQ(2u, prices.size());
  EXPECT_EQ(0, prices[0]["MemberLevel"]);
  EXPECT_EQ(1, prices[1]["MemberLevel"]);
}

TEST_F(MasterImportTest, AChangedObjectTakesANewRevisionAndReplaceLeavesTombstones) {
  const n27::StoreConfig config = Config();
  const std::string tares = Write("tares.json", R"([{"TareID":1,"TareWeight":{"Weight":5}},{"TareID":2,"TareWeight":{"Weight":10}}])");
  n27::ImportMasterData(config, Request(tares));
  Write("tares.json", R"([{"TareID":1,"TareWeight":{"Weight":7}}])");
  n27::ImportRequest replace = Request(tares);
  replace.replace = true;
  const n27::ImportReport report = n27::ImportMasterData(config, replace);
  EXPECT_EQ(1u, report.tables[0].counts.changed);
  EXPECT_EQ(1u, report.tables[0].counts.removed);
  n27::MasterStore store(config.store.database);
  const std::vector<n27::MasterObject> changes = store.Since(2);
  ASSERT_EQ(2u, changes.size());
  EXPECT_EQ(7, changes[0].object["TareWeight"]["Weight"]);
  EXPECT_TRUE(changes[1].removed);
  EXPECT_EQ("020000000000000000000000", changes[1].key);
}

TEST_F(MasterImportTest, AMalformedFileOrARefusedObjectAnywhereInTheImportChangesNothing) {
  const n27::StoreConfig config = Config();
  fs::create_directories(File("in"));
  Write("in/tares.json", R"([{"TareID":1,"TareWeight":{"Weight":5}}])");
  n27::ImportMasterData(config, Request(File("in")));
  Write("in/tares.json", R"([{"TareID":1,"TareWeight":{"Weight":9}}])");
  const struct {
    const char* file;
    const char* text;
    const char* says;
  } cases[] = {
      {"User.json", R"([{"UserID":1}, {"UserID":"two"}])", "[1]"},
      {"items.json", "[{\"PluNo\":1},", "items.json"},
      // Payment driver 5 has no code in the standard scale's record.
      {"PaymentMethod.json", R"([{"PaymentID":1,"DriverName":0},{"PaymentID":2,"DriverName":5}])", "[1] the plug-in refuses this PaymentMethod object"},
      {"Prices.json", "[]", "no table has this file name"},
  };
  for (const auto& bad : cases) {
    SCOPED_TRACE(bad.file);
    Write(std::string("in/") + bad.file, bad.text);
    try {
      n27::ImportMasterData(config, Request(File("in")));
      ADD_FAILURE() << "imported";
    } catch (const n27::InputError& error) {
      EXPECT_NE(std::string::npos, std::string(error.what()).find(bad.says)) << error.what();
    }
    fs::remove(File(std::string("in/") + bad.file));
    n27::MasterStore store(config.store.database);
    EXPECT_EQ(1, store.LastRevision());
    EXPECT_EQ(5, store.Objects("Tare")[0].object["TareWeight"]["Weight"]);
  }
}

TEST_F(MasterImportTest, StrictRefusesAnImportAScaleWouldCut) {
  const n27::StoreConfig config = Config();
  // A delivery name longer than its record's field.
  const std::string deliveries = Write("Delivery.json", R"([{"DeliveryID":7,"DeliveryName":"A very long delivery name that no scale keeps whole"}])");
  n27::ImportRequest strict = Request(deliveries);
  strict.strict = true;
  const n27::ImportReport refused = n27::ImportMasterData(config, strict);
  EXPECT_FALSE(refused.written);
  EXPECT_EQ(1u, refused.tables[0].cut);
  EXPECT_FALSE(fs::exists(config.store.database));
  const n27::ImportReport taken = n27::ImportMasterData(config, Request(deliveries));
  EXPECT_TRUE(taken.written);
  EXPECT_EQ(1u, taken.tables[0].cut);
}

using ServiceCommandsTest = Scratch;

// The subcommands as an integrator runs them: results on stdout, one JSON line each, and the
// exit status of what happened.
TEST_F(ServiceCommandsTest, ImportStatusAndRemoveTellWhatTheyDidInTheirLinesAndExitStatus) {
  const std::string config = Write("store.toml",
                                   "[store]\nid = \"7\"\n[[scale]]\nname = \"a\"\naddress = \"127.0.0.1:7101\"\ntables = [\"Tare\", \"User\"]\n");
  const vxtest::N27Result check = vxtest::RunN27({"config", "check", "--config", config});
  ASSERT_EQ(0, check.status) << check.err;
  ASSERT_EQ(1u, check.Lines().size());
  EXPECT_EQ((nlohmann::json{"Tare", "User"}), check.Lines()[0]["scales"][0]["tables"]);

  const vxtest::N27Result imported = vxtest::RunN27({"import", "--config", config, std::string(VX_SAMPLES_DIR) + "/tares.json"});
  ASSERT_EQ(0, imported.status) << imported.err;
  EXPECT_EQ(6, imported.Lines()[0]["added"]);
  const vxtest::N27Result status = vxtest::RunN27({"status", "--config", config});
  ASSERT_EQ(0, status.status) << status.err;
  EXPECT_EQ((nlohmann::json{{"Tare", 6}, {"User", 0}}), status.Lines()[0]["pending"]);
  // As a table for a person: a header, then a row a scale with its changes pending in all.
  const vxtest::N27Result table = vxtest::RunN27({"status", "--config", config, "--format", "text"});
  ASSERT_EQ(0, table.status) << table.err;
  const std::vector<std::string> rows = table.TextLines();
  ASSERT_EQ(2u, rows.size()) << table.out;
  EXPECT_TRUE(rows[0].starts_with("scale ")) << rows[0];
  EXPECT_NE(std::string::npos, rows[1].find("not tried")) << rows[1];
  EXPECT_TRUE(rows[1].ends_with(" 6")) << rows[1];

  // A key the store does not hold makes the exit 1; the others go all the same.
  const vxtest::N27Result removed = vxtest::RunN27({"remove", "--config", config, "--table", "Tare", "010000000000000000000000", "FF"});
  EXPECT_EQ(1, removed.status);
  EXPECT_EQ(1, removed.Lines()[0]["removed"]);
  EXPECT_EQ(nlohmann::json{"ff"}, removed.Lines()[0]["missing"]);
  EXPECT_EQ(0, vxtest::RunN27({"remove", "--config", config, "--table", "Tare", "060000000000000000000000"}).status);
  // Four tares and two tombstones to send.
  EXPECT_EQ((nlohmann::json{{"Tare", 6}, {"User", 0}}), vxtest::RunN27({"status", "--config", config}).Lines()[0]["pending"]);

  const vxtest::N27Result bad = vxtest::RunN27({"import", "--config", config, "--table", "Tares", File("x.json")});
  EXPECT_EQ(2, bad.status);
  EXPECT_EQ("", bad.out);
}

}  // namespace
