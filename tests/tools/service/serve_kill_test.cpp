// n27 serve killed with SIGKILL again and again in the middle of a sync and started again:
// every scale still comes in step, holding each object once, and no acknowledged package is
// lost (what a scale acknowledged is never sent to it a second time from the start).
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "driver/output.h"
#include "host/scratch_folder.h"
#include "scale_sim/fleet.h"
#include "service/master_import.h"
#include "service/master_store.h"
#include "service/scale_compare.h"
#include "service/store_config.h"
#include "support/n27_run.h"
#include "support/sample_items.h"
#include "tools/service/serve_process.h"

namespace vxtest {
namespace {

using namespace std::chrono_literals;

#if defined(_WIN32)
TEST(ServeKill, ServeRunsAsAChildProcess) { GTEST_SKIP() << "serve is killed with POSIX signals here"; }
#else

int64_t Acknowledged(const n27::StoreConfig& config) {
  const n27::MasterStore store(config.store.database);
  int64_t sum = 0;
  for (const n27::ScaleEntry& scale : config.scales) sum += store.Acknowledged(scale.name, "Item");
  return sum;
}

TEST(ServeKill, EveryScaleComesInStepThroughKills) {
  n27::Globals().plugin = VX_PLUGIN_PATH;
  ScratchFolder folder;
  n27::FleetOptions options;
  options.scales = 3;
  options.memorySize = 1024;
  n27::ScaleFleet fleet(options);
  fleet.Start();
  std::string text = "[store]\nid = \"7\"\ndatabase = '" + folder / "store.db" + "'\n[intake]\naddress = \"127.0.0.1:0\"\n";
  for (size_t k = 0; k < fleet.size(); ++k)
    text += "[[scale]]\nname = \"scale-" + std::to_string(k + 1) + "\"\naddress = \"127.0.0.1:" + std::to_string(fleet.Port(k)) +
            "\"\nDeviceID = \"" + std::to_string(k + 1) + "\"\ntables = [\"Item\"]\n";
  std::ofstream(folder / "store.toml") << text;
  const n27::StoreConfig config = n27::ReadStoreConfig(folder / "store.toml");
  constexpr int kItems = 3000;
  ASSERT_TRUE(n27::ImportMasterData(config, {.table = "Item", .input = vxtest::WriteSampleItems(folder / "items.json", 200000, kItems)}).written);

  // Each kill falls a random while after the scales' acknowledged revisions last moved on,
  // until five have fallen or a fast machine has brought the scales in step in between.
  const int64_t last = n27::MasterStore(config.store.database).LastRevision();
  const int64_t whole = last * static_cast<int64_t>(fleet.size());
  std::mt19937 random(20270104);
  int64_t before = Acknowledged(config);
  int kills = 0;
  for (; kills < 5 && before < whole; ++kills) {
    Serve serve(folder / "store.toml", folder / "serve.log");
    const auto until = std::chrono::steady_clock::now() + 120s;
    while (Acknowledged(config) == before && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(2ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 40)(random)));
    EXPECT_EQ(-SIGKILL, serve.Stop(SIGKILL));
    const int64_t after = Acknowledged(config);
    EXPECT_GT(after, before) << "kill " << kills << ": nothing acknowledged since the last";
    before = after;
  }
  EXPECT_GE(kills, 3) << "the sync ended before the kills could fall in it";

  // Started once more, it brings every scale in step and stops as asked.
  {
    Serve serve(folder / "store.toml", folder / "serve.log");
    const auto until = std::chrono::steady_clock::now() + 300s;
    while (Acknowledged(config) != whole && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(20ms);
    EXPECT_EQ(0, serve.Stop(SIGTERM)) << Slurp(folder / "serve.log");
  }
  const n27::MasterStore store(config.store.database);
  for (const n27::ScaleEntry& scale : config.scales) {
    const std::vector<n27::TableComparison> compared = n27::CompareScale(scale, store, std::nullopt);
    ASSERT_EQ(1u, compared.size());
    EXPECT_EQ(static_cast<size_t>(kItems), compared[0].equal) << scale.name;
    EXPECT_TRUE(compared[0].differences.empty()) << scale.name << " " << compared[0].Json().dump();
  }
  fleet.Stop();
}
#endif

}  // namespace
}  // namespace vxtest
