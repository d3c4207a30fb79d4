// A store's day: sixteen scales of the three editions, some of them answering badly now and
// then and two of them away for a while, brought in step with ten thousand items, then with
// a batch of changes and removals. At the end every scale reads back as the store's
// database holds it, and nothing is pending for any of them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/output.h"
#include "host/scratch_folder.h"
#include "scale_sim/fleet.h"
#include "service/master_import.h"
#include "service/master_store.h"
#include "service/scale_compare.h"
#include "service/store_config.h"
#include "service/store_service.h"
#include "service/store_status.h"
#include "support/sample_items.h"
#include "vxhost/settings.h"

namespace vxtest {
namespace {

using namespace std::chrono_literals;

constexpr size_t kScales = 16;
constexpr int kItems = 10000;
constexpr int kChanged = 500;
constexpr int kRemoved = 50;
const char* const kEditions[] = {"standard", "Norvale", "Brisken"};

// Waits until nothing is pending for any scale; the service's retries bound how long that
// takes, the bound here only keeps a broken service from hanging the test.
bool InStep(const n27::StoreConfig& config) {
  const auto until = std::chrono::steady_clock::now() + 600s;
  while (std::chrono::steady_clock::now() < until) {
    bool pending = false;
    {
      const n27::MasterStore store(config.store.database);
      for (const n27::ScaleStatus& scale : n27::StoreStatus(config, store)) pending = pending || scale.pendingAll > 0;
    }
    if (!pending) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// The store's configuration with the scales at the ports given.
std::string WriteConfig(const ScratchFolder& folder, const std::vector<int>& ports) {
  std::string text = "[store]\nid = \"7\"\ndatabase = '" + folder / "store.db" +
                     "'\n[intake]\naddress = \"127.0.0.1:0\"\n[sync]\nmax_parallel = 16\nretry_base_seconds = 1\nretry_cap_seconds = 2\n";
  for (size_t k = 0; k < kScales; ++k)
    text += "[[scale]]\nname = \"scale-" + std::to_string(k + 1) + "\"\naddress = \"127.0.0.1:" + std::to_string(ports[k]) +
            "\"\nedition = \"" + kEditions[k % 3] + "\"\nDeviceID = \"" + std::to_string(k + 1) + "\"\ntables = [\"Item\"]\n";
  std::ofstream(folder / "store.toml") << text;
  return folder / "store.toml";
}

TEST(StoreSync, SixteenScalesComeInStepThroughFaultsAndOutages) {
#if defined(_WIN32)
  // Under Wine sixteen scales' 10,000 items take minutes, longer than the outages last, and
  // the service's logic is the Linux build's: the smaller fleets of the other tests run here.
  GTEST_SKIP() << "sixteen scales' syncs are left to the Linux build";
#endif
  n27::Globals().plugin = VX_PLUGIN_PATH;
  n27::Globals().quiet = true;
  // A reply that does not come is given up soon, and tried again at once.
  CTechnicalSettings& settings = *CTechnicalSettings::GetInstance();
  const int savedTimeout = settings.ReceiveTimeout();
  settings.ReceiveTimeout(300);

  // The items are in the store before its scales are switched on.
  ScratchFolder folder;
  vxtest::WriteSampleItems(folder / "items.json", 300000, kItems, [](int plu) { return 100 + (plu - 300000) % 100; });
  ASSERT_TRUE(n27::ImportMasterData(n27::ReadStoreConfig(WriteConfig(folder, std::vector<int>(kScales, 1))),
                                    {.table = "Item", .input = folder / "items.json"})
                  .written);

  n27::FleetOptions options;
  options.scales = kScales;
  options.memorySize = 512;  // one block: the items are in the tables, not in the memory
  // Two scales away for a while during the first sync.
  options.offline = {n27::ParseOfflineSpell("4:1:6", kScales), n27::ParseOfflineSpell("11:2:6", kScales)};
  n27::ScaleFleet fleet(options);
  // Faults the service meets and gets over: a lost reply, a damaged one, a cut one, a hang-up
  // and a refusal, each on a scale of its own.
  const std::pair<size_t, n27::Fault> faults[] = {{1, n27::Fault::DropReply},   {2, n27::Fault::CorruptCrc},
                                                  {6, n27::Fault::TruncateReply}, {8, n27::Fault::CloseConnection},
                                                  {13, n27::Fault::StatusE000}};
  for (const auto& [scale, fault] : faults)
    for (int request : {3, 40, 160, 1300}) fleet.InjectFault(scale, request, fault);
  fleet.Start();
  std::vector<int> ports;
  for (size_t k = 0; k < kScales; ++k) ports.push_back(fleet.Port(k));
  const n27::StoreConfig config = n27::ReadStoreConfig(WriteConfig(folder, ports));

  std::atomic<bool> stop{false}, reload{false};
  n27::StoreService service(config, [](const std::string&) {});
  std::thread serving([&] { service.Run(stop, reload); });
  const bool first = InStep(config);

  // Changes to 500 items and 50 others removed, while the service runs.
  vxtest::WriteSampleItems(folder / "changes.json", 301000, kChanged, [](int plu) { return 900 + (plu - 300000) % 100; });
  const bool changed = n27::ImportMasterData(config, {.table = "Item", .input = folder / "changes.json"}).written;
  std::vector<std::string> removed;
  {
    n27::MasterStore store(config.store.database);
    const std::vector<n27::MasterObject> objects = store.Objects("Item");
    for (int k = 0; k < kRemoved; ++k) removed.push_back(objects[static_cast<size_t>(5000 + k)].key);
    EXPECT_TRUE(store.Remove("Item", removed).empty());
  }
  const bool second = InStep(config);
  stop = true;
  serving.join();
  settings.ReceiveTimeout(savedTimeout);
  ASSERT_TRUE(first);
  ASSERT_TRUE(changed);
  ASSERT_TRUE(second);
  EXPECT_GT(service.Counts().failedSyncs, 0u) << "the outages were met";

  const n27::MasterStore store(config.store.database);
  EXPECT_EQ(static_cast<size_t>(kItems - kRemoved), store.Objects("Item").size());
  for (const n27::ScaleStatus& scale : n27::StoreStatus(config, store)) {
    EXPECT_EQ(0, scale.pendingAll) << scale.Json().dump();
    EXPECT_EQ("reachable", scale.State()) << scale.Json().dump();
  }
  // Read back, the first scale of each edition (one that was away, two that met faults) holds
  // what the store does; a full compare reads each item and converts it several times, so
  // the others are held to theirs: scales of one edition and charset get the very same
  // records. The three compares run side by side, as they may.
  const size_t compared[] = {3, 1, 2};  // scale-4 standard, scale-2 Norvale, scale-3 Brisken
  std::vector<std::vector<n27::TableComparison>> comparisons(std::size(compared));
  std::vector<std::thread> comparing;
  for (size_t c = 0; c < std::size(compared); ++c)
    comparing.emplace_back([&, c] {
      const n27::MasterStore own(config.store.database);  // a connection is one thread's
      comparisons[c] = n27::CompareScale(config.scales[compared[c]], own, "Item");
    });
  for (std::thread& thread : comparing) thread.join();
  for (size_t c = 0; c < std::size(compared); ++c) {
    const n27::ScaleEntry& scale = config.scales[compared[c]];
    ASSERT_EQ(1u, comparisons[c].size());
    EXPECT_TRUE(comparisons[c][0].differences.empty()) << scale.name << " (" << scale.edition << "): " << comparisons[c][0].Json().dump();
    EXPECT_EQ(static_cast<size_t>(kItems - kRemoved), comparisons[c][0].equal) << scale.name;
  }
  const int itemTable = 207;
  for (size_t k = 0; k < kScales; ++k) {
    const size_t reference = compared[k % 3];
    EXPECT_EQ(fleet.Scale(reference).Records(itemTable), fleet.Scale(k).Records(itemTable)) << config.scales[k].name;
  }
  fleet.Stop();
}

}  // namespace
}  // namespace vxtest
