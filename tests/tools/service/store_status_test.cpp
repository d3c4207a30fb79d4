// The service's schedules run by serve itself against a fleet of simulated scales, and what
// n27 status then shows of each scale: the clock set where it was off and recorded, the day's
// backup taken at once by a service started after its time, a scale changed behind the
// service's back reported drifted, and the day's sales as the intake stored them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/output.h"
#include "driver/realtime_host.h"
#include "driver/scale_flows.h"
#include "driver/tables.h"
#include "host/scratch_folder.h"
#include "intake/ticket_store.h"
#include "scale_sim/fleet.h"
#include "scale_sim/sales_push.h"
#include "service/master_import.h"
#include "service/master_store.h"
#include "service/store_config.h"
#include "service/store_service.h"
#include "service/store_status.h"
#include "service/times.h"
#include "support/n27_run.h"
#include "vxhost/udp.h"

namespace vxtest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int64_t kClockAhead = 300;  // the first scale's clock, against the host's

class ScheduledServiceTest : public ::testing::Test {
 protected:
  ScheduledServiceTest() {
    n27::Globals().plugin = VX_PLUGIN_PATH;
    fs::create_directories(folder.Path() / "state" / "scale-1");
    std::ofstream(folder.Path() / "state" / "scale-1" / "clock.json") << nlohmann::json{{"offsetSeconds", kClockAhead}}.dump();
    n27::FleetOptions options;
    options.scales = 3;
    options.memorySize = 1024;
    options.stateFolder = folder / "state";
    fleet = std::make_unique<n27::ScaleFleet>(options);
    fleet->Start();
    // Midnight has always passed: the day's backup is due as the service starts.
    std::string text =
        "[store]\nid = \"7\"\nwork = 'work'\n[intake]\naddress = \"127.0.0.1:0\"\n"
        "[sync]\nretry_base_seconds = 1\nretry_cap_seconds = 2\n"
        "[schedules]\nclock_drift_seconds = 30\nbackup_at = \"00:00\"\nbackup_generations = 2\ncompare_every_seconds = 1\n";
    for (size_t k = 0; k < fleet->size(); ++k)
      text += "[[scale]]\nname = \"scale-" + std::to_string(k + 1) +
              "\"\naddress = \"127.0.0.1:" + std::to_string(fleet->Port(k)) + "\"\nDeviceID = \"" + std::to_string(k + 1) +
              "\"\ntables = [\"Item\", \"Tare\"]\n";
    std::ofstream(folder / "store.toml") << text;
    config = n27::ReadStoreConfig(folder / "store.toml");
  }
  ~ScheduledServiceTest() override { fleet->Stop(); }

  // Waits until the scale's recorded checks satisfy the condition; the bound only keeps a
  // broken service from hanging the test.
  template <class Condition>
  bool Recorded(const std::string& scale, Condition condition) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until) {
      const std::optional<n27::ScaleChecks> checks = n27::MasterStore(config.store.database).Checks(scale);
      if (checks && condition(*checks)) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  bool EventSays(const std::string& words) {
    std::lock_guard<std::mutex> lock(eventsMutex);
    return std::any_of(events.begin(), events.end(),
                       [&](const std::string& line) { return line.find(words) != std::string::npos; });
  }

  ScratchFolder folder;
  std::unique_ptr<n27::ScaleFleet> fleet;
  n27::StoreConfig config;
  std::mutex eventsMutex;
  std::vector<std::string> events;
};

TEST_F(ScheduledServiceTest, ServeRunsTheSchedulesAndStatusShowsWhatTheyFoundAndTheDaysSales) {
  ASSERT_TRUE(n27::ImportMasterData(config, {.input = VX_SAMPLES_DIR}).written);
  // Loaded before serve starts: a table command sets the host's settings, which serve's syncs
  // and compares set under their lock.
  n27::TableOptions item;
  item.table = "Item";
  const int itemTable = n27::LoadedTable(item).command().CommandNo();
  std::atomic<bool> stop{false}, reload{false};
  n27::StoreService service(config, [this](const std::string& line) {
    std::lock_guard<std::mutex> lock(eventsMutex);
    events.push_back(line);
  });
  std::thread serving([&] { service.Run(stop, reload); });

  // Every scale's clock read and its day's backup taken; the clock that was off set.
  for (const n27::ScaleEntry& scale : config.scales)
    EXPECT_TRUE(Recorded(scale.name, [](const n27::ScaleChecks& checks) { return checks.clockCheckedAt && checks.lastBackup; }))
        << scale.name;

  // The second scale's sales pushed to the service's intake with its scale number.
  std::vector<std::vector<uint8_t>> packets;
  for (const n27::PacketLine& line : n27::ReadPackets(std::string(VX_SAMPLES_DIR) + "/rt/new_protocol.hex"))
    packets.push_back(n27::WithScaleWord(line.bytes, 2, false));
  n27::PushSettings push;
  ASSERT_TRUE(COsUdpPeer::Resolve("127.0.0.1", service.IntakePort(), &push.target, nullptr));
  push.resendMs = 40;
  push.tries = 50;
  EXPECT_EQ(packets.size(), n27::PushSales(packets, push, 2).acknowledged);

  // An item written to the third scale behind the service's back: one object extra on it.
  std::vector<uint8_t> record = fleet->Scale(2).Records(itemTable).at(0);
  record[0] ^= 0x5A;
  fleet->Scale(2).AddRecord(itemTable, record);
  EXPECT_TRUE(Recorded("scale-3", [](const n27::ScaleChecks& checks) { return checks.drifted == 1; }));
  EXPECT_TRUE(EventSays("scale scale-3 drifted from the store: 1 objects differ"));
  stop = true;
  serving.join();

  EXPECT_TRUE(EventSays("scale scale-1: clock +")) << testing::PrintToString(events);
  EXPECT_NEAR(0, n27::ClockAhead(fleet->Scale(0).Clock()), 2) << "set to the host's clock";
  for (size_t k = 1; k < fleet->size(); ++k) EXPECT_FALSE(EventSays("scale scale-" + std::to_string(k + 1) + ": clock"));

  // What the intake stored of the second scale, by its scale number.
  const n27::TicketStore tickets(config.store.database, n27::TicketStore::Access::Read);
  n27::TicketStore::Query ofTheSecond;
  ofTheSecond.scale = 2;
  const std::vector<n27::TicketStore::StoredTicket> stored = tickets.Tickets(ofTheSecond);
  ASSERT_FALSE(stored.empty());
  double amount = 0;
  for (const n27::TicketStore::StoredTicket& ticket : stored) amount += ticket.object.value("Amount", 0.0);

  // The day the last of them was stored, which a test run at midnight may have left since.
  const std::optional<n27::TimePoint> lastStored = n27::ParseUtcText(stored.back().received.substr(0, 19) + "Z");
  ASSERT_TRUE(lastStored) << stored.back().received;
  const n27::MasterStore store(config.store.database);
  const std::vector<n27::ScaleStatus> statuses = n27::StoreStatus(config, store, *lastStored);
  ASSERT_EQ(3u, statuses.size());
  const nlohmann::ordered_json first = statuses[0].Json(), second = statuses[1].Json(), third = statuses[2].Json();
  EXPECT_NEAR(kClockAhead, first["clockDriftSeconds"].get<int64_t>(), 2) << "the drift seen before it was set";
  EXPECT_TRUE(first["clockCheckedAt"].is_string());
  EXPECT_TRUE(first["lastSale"].is_null());
  EXPECT_EQ(0, first["salesToday"]);
  EXPECT_EQ(static_cast<int64_t>(stored.size()), second["salesToday"]);
  EXPECT_NEAR(amount, second["amountToday"].get<double>(), 0.005);
  EXPECT_EQ(std::round(second["amountToday"].get<double>() * 100) / 100, second["amountToday"].get<double>()) << "in cents";
  EXPECT_EQ(stored.back().received.substr(0, 19) + "Z", second["lastSale"]);
  EXPECT_EQ(0, second["gapsToday"]);
  EXPECT_EQ(1, third["drifted"]);
  EXPECT_TRUE(third["comparedAt"].is_string());
  for (const nlohmann::ordered_json& line : {first, second, third}) {
    SCOPED_TRACE(line.dump());
    EXPECT_TRUE(line["lastBackup"].is_string());
    EXPECT_TRUE(line["lastBackupError"].is_null());
    const fs::path backup = line["lastBackupFile"].get<std::string>();
    EXPECT_EQ(folder.Path() / "work" / "backups" / line["scale"].get<std::string>(), backup.parent_path());
    EXPECT_EQ(1024, line["lastBackupBytes"]);
  }
  // Another day has none of these sales, and its last sale stays.
  const n27::ScaleStatus tomorrow = n27::StoreStatus(config, store, *lastStored + 24h)[1];
  EXPECT_EQ(0, tomorrow.sales->tickets);
  EXPECT_EQ(second["lastSale"], tomorrow.LastSale());

  // n27 status prints the same fields, and the table the last sale, the day's sales and the drifts.
  const N27Result json = RunN27({"status", "--config", folder / "store.toml", "--format", "json"});
  ASSERT_EQ(0, json.status) << json.err;
  ASSERT_EQ(3u, json.Lines().size());
  for (const char* field : {"lastSale", "salesToday", "amountToday", "gapsToday", "clockDriftSeconds", "clockCheckedAt",
                            "lastBackup", "lastBackupError", "drifted"})
    EXPECT_TRUE(json.Lines()[1].contains(field)) << field;
  const N27Result table = RunN27({"status", "--config", folder / "store.toml", "--format", "text"});
  ASSERT_EQ(0, table.status) << table.err;
  // n27 status counts the sales of the day it runs on.
  const bool sameDay = n27::LocalMoment(std::chrono::system_clock::now(), "00:00") == n27::LocalMoment(*lastStored, "00:00");
  const size_t salesToday = sameDay ? stored.size() : 0;
  EXPECT_EQ(salesToday, json.Lines()[1]["salesToday"]);
  const std::vector<std::string> rows = table.TextLines();
  ASSERT_EQ(4u, rows.size()) << table.out;
  for (const std::string& row : rows) EXPECT_LE(row.size(), 130u) << table.out;
  EXPECT_NE(std::string::npos, rows[0].find("last sale")) << rows[0];
  const size_t lastSale = rows[2].find(second["lastSale"].get<std::string>());
  ASSERT_NE(std::string::npos, lastSale) << rows[2];
  std::istringstream after(rows[2].substr(lastSale + 20));
  size_t today = 0;
  after >> today;
  EXPECT_EQ(salesToday, today) << rows[2];
}

}  // namespace
}  // namespace vxtest
