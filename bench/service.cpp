// The store service's sync of 10,000 items to 16 simulated scales at once against the same
// sync to one scale. The floor is the one-scale sync: the same packages made by the same
// plug-in and sent over the same loopback, with nothing shared; the goal, 16 scales within
// 1.2x its time. Each run starts from a fresh store and fresh scales, and ends when every
// scale has acknowledged every change.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "driver/output.h"
#include "scale_sim/fleet.h"
#include "service/master_import.h"
#include "service/master_store.h"
#include "service/store_service.h"
#include "support/sample_items.h"

namespace {

constexpr int kItems = 10000;
double g_seconds[2] = {0, 0};  // one scale, sixteen

std::filesystem::path Scratch() {
  std::random_device random;
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("n27-bench-service-" + std::to_string(random()));
  std::filesystem::create_directories(folder);
  return folder;
}

// Nothing pending for any scale. The store is opened once, before the timing, so that
// looking does not hold up the service's writes.
bool InStep(const n27::StoreConfig& config, const n27::MasterStore& store) {
  for (const n27::ScaleTables& scale : n27::ScalesOf(config))
    for (const auto& [table, count] : store.Pending(scale))
      if (count > 0) return false;
  return true;
}

void Sync(benchmark::State& state) {
  const size_t scales = static_cast<size_t>(state.range(0));
  n27::Globals().plugin = VX_PLUGIN_PATH;
  n27::Globals().quiet = true;
  for (auto _ : state) {
    const std::filesystem::path folder = Scratch();
    n27::FleetOptions options;
    options.scales = scales;
    options.memorySize = 1024;
    n27::ScaleFleet fleet(options);
    fleet.Start();
    std::string text = "[store]\nid = \"7\"\ndatabase = '" + (folder / "store.db").string() +
                       "'\n[intake]\naddress = \"127.0.0.1:0\"\n[sync]\nmax_parallel = " + std::to_string(scales) + "\n";
    for (size_t k = 0; k < scales; ++k)
      text += "[[scale]]\nname = \"scale-" + std::to_string(k + 1) + "\"\naddress = \"127.0.0.1:" + std::to_string(fleet.Port(k)) +
              "\"\nDeviceID = \"" + std::to_string(k + 1) + "\"\ntables = [\"Item\"]\n";
    std::ofstream(folder / "store.toml") << text;
    const n27::StoreConfig config = n27::ReadStoreConfig((folder / "store.toml").string());
    n27::ImportMasterData(config, {.table = "Item", .input = vxtest::WriteSampleItems(folder / "items.json", 300000, kItems)});

    std::atomic<bool> stop{false}, reload{false};
    n27::StoreService service(config, [](const std::string&) {});
    const n27::MasterStore store(config.store.database);
    const auto start = std::chrono::steady_clock::now();
    std::thread serving([&] { service.Run(stop, reload); });
    while (!InStep(config, store)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stop = true;
    serving.join();
    fleet.Stop();
    std::filesystem::remove_all(folder);
    state.SetIterationTime(seconds);
    g_seconds[scales == 1 ? 0 : 1] = seconds;
  }
  state.counters["items"] = kItems;
  state.counters["scales"] = static_cast<double>(scales);
}

BENCHMARK(Sync)->Arg(1)->Arg(16)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_seconds[0] > 0 && g_seconds[1] > 0)
    std::printf("ratio: store service sync of %d items to 16 scales %.2f x floor (the same sync to one scale, %.2f s), goal at most 1.20\n",
                kItems, g_seconds[1] / g_seconds[0], g_seconds[0]);
  return 0;
}
