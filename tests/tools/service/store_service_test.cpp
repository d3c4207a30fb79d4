// The store service against a fleet of simulated scales of the three editions: every scale
// brought in step with the store's master data, removals reaching them, a scale that was away
// getting its backlog when it is back, and a scale added to the configuration on a reload
// getting everything.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "driver/output.h"
#include "driver/tables.h"
#include "host/scratch_folder.h"
#include "scale_sim/fleet.h"
#include "service/master_import.h"
#include "service/master_store.h"
#include "service/scale_compare.h"
#include "service/store_config.h"
#include "service/store_service.h"

namespace vxtest {
namespace {

using namespace std::chrono_literals;

const char* const kEditions[] = {"standard", "Norvale", "Brisken", "standard", "standard"};

class StoreServiceTest : public ::testing::Test {
 protected:
  StoreServiceTest() {
    n27::Globals().plugin = VX_PLUGIN_PATH;
    n27::FleetOptions options;
    options.scales = 5;
    options.memorySize = 1024;
    fleet = std::make_unique<n27::ScaleFleet>(options);
    fleet->Start();
  }
  ~StoreServiceTest() override { fleet->Stop(); }

  // The store's configuration with the first `scales` scales of the fleet.
  std::string Config(size_t scales) {
    // A literal string: a Windows path's backslashes are no escapes.
    std::string text = "[store]\nid = \"7\"\ndatabase = '" + folder / "store.db" +
                       "'\n[intake]\naddress = \"127.0.0.1:0\"\n[sync]\nretry_base_seconds = 1\nretry_cap_seconds = 2\n";
    for (size_t k = 0; k < scales; ++k)
      text += "[[scale]]\nname = \"scale-" + std::to_string(k + 1) + "\"\naddress = \"127.0.0.1:" + std::to_string(fleet->Port(k)) +
              "\"\nedition = \"" + kEditions[k] + "\"\nDeviceID = \"" + std::to_string(k + 1) + "\"\n";
    std::ofstream(folder / "store.toml") << text;
    return folder / "store.toml";
  }

  // Waits until nothing is pending for any scale of the configuration (the service's own
  // retries bound how long that takes; the bound here only keeps a broken service from
  // hanging the test).
  bool InStep(const n27::StoreConfig& config) {
    const auto until = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < until) {
      bool pending = false;
      {
        const n27::MasterStore store(config.store.database);
        for (const n27::ScaleTables& scale : n27::ScalesOf(config))
          for (const auto& [table, count] : store.Pending(scale)) pending = pending || count > 0;
      }
      if (!pending) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  size_t ItemsOn(size_t scale, const std::string& edition) {
    n27::TableOptions options;
    options.table = "Item";
    options.edition = edition;
    const n27::LoadedTable command(options);
    return fleet->Scale(scale).Records(command.command().CommandNo()).size();
  }

  ScratchFolder folder;
  std::unique_ptr<n27::ScaleFleet> fleet;
};

TEST_F(StoreServiceTest, EveryScaleComesInStepAndStaysSo) {
  const n27::StoreConfig config = n27::ReadStoreConfig(Config(4));
  const n27::ImportReport imported = n27::ImportMasterData(config, {.input = VX_SAMPLES_DIR});
  ASSERT_TRUE(imported.written);
  const size_t items = n27::MasterStore(config.store.database).Objects("Item").size();
  ASSERT_GT(items, 2u);

  // The fourth scale is away when the service starts, and back once the service has found so.
  fleet->Scale(3).Stop();
  std::atomic<bool> stop{false}, reload{false};
  n27::StoreService service(config, [](const std::string&) {});
  std::thread serving([&] { service.Run(stop, reload); });
  while (service.Counts().failedSyncs == 0) std::this_thread::sleep_for(50ms);
  fleet->Scale(3).Start();

  ASSERT_TRUE(InStep(config));
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(items, ItemsOn(k, kEditions[k])) << "scale " << k + 1;
  const std::optional<n27::ScaleHealth> away = n27::MasterStore(config.store.database).Health("scale-4");
  ASSERT_TRUE(away);
  EXPECT_TRUE(away->reachable);
  EXPECT_GT(away->failures, 0) << "the fourth scale was away at first";

  // Two items removed reach every scale as key records.
  {
    n27::MasterStore store(config.store.database);
    const std::vector<n27::MasterObject> objects = store.Objects("Item");
    const std::vector<std::string> keys = {objects[0].key, objects[1].key};
    EXPECT_TRUE(store.Remove("Item", keys).empty());
  }
  ASSERT_TRUE(InStep(config));
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(items - 2, ItemsOn(k, kEditions[k])) << "scale " << k + 1;

  // A scale added to the configuration gets everything once it is read again.
  const n27::StoreConfig grown = n27::ReadStoreConfig(Config(5));
  reload = true;
  ASSERT_TRUE(InStep(grown));
  EXPECT_EQ(items - 2, ItemsOn(4, kEditions[4]));

  stop = true;
  serving.join();
  EXPECT_EQ(0u, service.Counts().failedSyncs - static_cast<uint64_t>(away->failures));

  // Read back, every scale holds what the store does; an item removed in the store while
  // nothing syncs is an extra one on the scale, and only that.
  n27::MasterStore store(grown.store.database);
  for (const n27::ScaleEntry& scale : grown.scales)
    for (const n27::TableComparison& table : n27::CompareScale(scale, store, std::nullopt))
      EXPECT_TRUE(table.differences.empty()) << scale.name << " " << table.Json().dump();
  const std::vector<std::string> removed = {store.Objects("Item")[0].key};
  store.Remove("Item", removed);
  const std::vector<n27::TableComparison> compared = n27::CompareScale(grown.scales[0], store, "Item");
  ASSERT_EQ(1u, compared.size());
  ASSERT_EQ(1u, compared[0].differences.size());
  EXPECT_EQ("extra", compared[0].differences[0].state);
  EXPECT_EQ(items - 3, compared[0].equal);
}

}  // namespace
}  // namespace vxtest
