// The sending of a table transfer alone: SendTable (what `n27 transfer --op write` runs once
// it has read and checked its objects) writing 10,000 and 100,000 items to the scale
// simulator over loopback, against its floor: a raw client on the same simulator that sends
// the very packages SendTable sends (made beforehand) and reads each acknowledgement, doing
// nothing else. The scale protocol is stop-and-wait, so that loop is the wire's own cost;
// what SendTable adds is converting the objects and encoding their records, done while the
// scale acknowledges the package before. Each iteration is one round of both, taking turns at
// going first; the ratio is the median over the rounds. bench/transfer.sh times the whole
// n27 process, reading its JSON included.
#include <benchmark/benchmark.h>

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "driver/scale_session.h"
#include "driver/tables.h"
#include "driver/transfer.h"
#include "n27/cli.h"
#include "scale_sim/scale_sim.h"
#include "vxhost/logger.h"
#include "raw_package_client.h"

namespace {

constexpr double kGoal = 1.2;
constexpr int kRounds = 5;

using Frame = std::vector<uint8_t>;

struct Spent {
  double wall = 0;
  double cpu = 0;  // of the process: SendTable's packages are made on a thread of their own
};

double ProcessSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The simulator's threads count in the process's time too, and alike for both sides, so the
// processor ratio understates the client's own difference.
template <class Work>
Spent Measure(Work&& work) {
  const auto wall = std::chrono::steady_clock::now();
  const double cpu = ProcessSeconds();
  work();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(), ProcessSeconds() - cpu};
}

// The sample items cycled, each under its own PLU number, as bench/n27-inputs.py writes them.
std::string ItemsFile(const std::filesystem::path& folder, size_t count) {
  std::ifstream in(std::string(VX_SAMPLES_DIR) + "/items.json");
  const nlohmann::json samples = nlohmann::json::parse(in);
  nlohmann::json items = nlohmann::json::array();
  for (size_t i = 0; i < count; ++i) {
    nlohmann::json item = samples[i % samples.size()];
    item["PluNo"] = i % 999999 + 1;
    items.push_back(std::move(item));
  }
  const std::string path = (folder / ("items-" + std::to_string(count) + ".json")).string();
  std::ofstream(path) << items.dump();
  return path;
}

void RawSend(int port, const std::vector<Frame>& packages) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
  socket.set_option(asio::ip::tcp::no_delay(true));
  if (!bench::SendEachAcknowledged(socket, packages)) throw std::runtime_error("the raw client's package was not acknowledged");
}

struct CollectedPackages final : n27::TableSink {
  void Package(const n27::PackageOut& out, const std::string&) override { packages.push_back(out.package); }
  bool TakesLines() const override { return false; }
  std::vector<Frame> packages;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Round {
  Spent plugin, floor;
};
std::map<int64_t, std::vector<Round>> g_rounds;  // by item count
std::map<int64_t, size_t> g_packages;

void Transfer(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  n27::Globals().plugin = VX_PLUGIN_PATH;
  CVXLogger::SetMaxLevel(0);
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "bench-transfer";
  std::filesystem::create_directories(folder);
  n27::ScaleSimulator simulator({"127.0.0.1", 0, {}, 1000});
  simulator.Start();
  n27::ScaleOptions scale;
  scale.Apply();
  n27::TableOptions options;
  options.table = "Item";
  options.input = ItemsFile(folder, count);
  n27::LoadedTable command(options);
  const std::vector<std::unique_ptr<CVXObject>> objects = n27::ReadObjects(options, command.table().objects);
  std::vector<void*> hostObjects;
  for (const auto& object : objects) hostObjects.push_back(command.table().objects.toHost(object.get()));
  std::filesystem::remove_all(folder);

  const auto pluginRound = [&] {
    n27::FrameTrace noTrace("");
    n27::ScaleLink link({"127.0.0.1", simulator.Port()}, noTrace);
    return n27::SendTable(command, n27::TransferOp::Write, link, hostObjects, {});
  };
  // The floor's packages, made by the table's driver as SendTable makes them; the floor is
  // only fair when they are what SendTable sends, which the simulator's log of the last
  // requests shows.
  command.Control(n27::ControlOf(n27::TransferOp::Write));
  CollectedPackages collected;
  n27::TableRun run(command, collected);
  n27::ObjectList list(hostObjects);
  command.table().encode(run, list);
  const std::vector<Frame>& packages = collected.packages;
  pluginRound();
  const std::vector<Frame> logged = simulator.Requests();
  if (logged.size() > packages.size() ||
      !std::equal(logged.begin(), logged.end(), packages.end() - static_cast<std::ptrdiff_t>(logged.size()))) {
    state.SkipWithError("the floor's packages differ from what SendTable sends");
    return;
  }

  std::vector<Round> rounds;
  for (auto _ : state) {
    const bool floorFirst = rounds.size() % 2 == 1;
    Round round;
    if (floorFirst) round.floor = Measure([&] { RawSend(simulator.Port(), packages); });
    size_t sent = 0;
    round.plugin = Measure([&] { sent = pluginRound().packages; });
    if (!floorFirst) round.floor = Measure([&] { RawSend(simulator.Port(), packages); });
    if (sent != packages.size()) state.SkipWithError("SendTable sent another number of packages than the floor");
    state.SetIterationTime(round.plugin.wall);
    rounds.push_back(round);
  }
  if (state.error_occurred() || rounds.empty()) return;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
  g_rounds[state.range(0)] = rounds;
  g_packages[state.range(0)] = packages.size();
}

BENCHMARK(Transfer)->Arg(10000)->Arg(100000)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond);

void PrintRatios() {
  for (const auto& [count, rounds] : g_rounds) {
    std::vector<double> wall, cpu, pluginWall, floorWall;
    for (const Round& r : rounds) {
      wall.push_back(r.plugin.wall / r.floor.wall);
      cpu.push_back(r.plugin.cpu / r.floor.cpu);
      pluginWall.push_back(r.plugin.wall);
      floorWall.push_back(r.floor.wall);
    }
    const double packages = static_cast<double>(g_packages[count]);
    std::printf("ratio: transfer sending %lld items %.2f x floor (raw client sending the same %zu packages), goal at most %.2f: "
                "%.1f us a package against %.1f; processor (the simulator's included on both sides) %.2f x; median of %zu "
                "interleaved rounds\n",
                static_cast<long long>(count), Median(wall), g_packages[count], kGoal, Median(pluginWall) / packages * 1e6,
                Median(floorWall) / packages * 1e6, Median(cpu), rounds.size());
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  PrintRatios();
  benchmark::Shutdown();
  return 0;
}
