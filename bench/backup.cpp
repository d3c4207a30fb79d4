// A full backup of a 1 MiB scale memory from the scale simulator over loopback, through the
// plug-in's memory backup command loaded as the host loads it, against its floor: a raw
// request/response client that connects to the same simulator, sends the very request
// frames the plug-in sends (built beforehand) on a blocking socket and reads each reply
// whole, and does nothing else. The protocol is stop-and-wait, so that loop is the wire's
// own cost. The simulator serves both from threads of its own and does the same work for
// each (it checks every request's CRC, applies it to its state and logs it), so only the
// client's side differs. Each iteration is one round of both, taking turns at going first; the ratio is
// the median over the rounds, and a closing line gives it over all repetitions. The plug-in's
// round also ends the command as the host needs it, with the task result written through to
// the disk once a backup; its share is shown beside the ratio, apart from the blocks.
//
// The client's instructions alone, under callgrind (the simulator's threads left out):
//   valgrind --tool=callgrind --separate-threads=yes --toggle-collect='*PluginRound*' bench_backup
//   valgrind --tool=callgrind --separate-threads=yes --toggle-collect='*FloorRound*' bench_backup
#include <benchmark/benchmark.h>

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <exception>
#include <string>
#include <vector>

#include "exchange/layouts.h"
#include "frame/record_io.h"
#include "n27/cli.h"
#include "driver/scale_session.h"
#include "scale_sim/scale_sim.h"
#include "vxhost/common.h"
#include "vxhost/logger.h"

namespace {

namespace bram = vxn27::bram;

constexpr size_t kMemorySize = 1024 * 1024;
constexpr size_t kBlocks = kMemorySize / bram::kContentsSize + 1;  // and the reply that ends the read
constexpr int kRounds = 12;
constexpr double kGoal = 1.1;

using Frame = std::vector<unsigned char>;

// The block read requests of a whole backup, as the plug-in packages them.
std::vector<Frame> BlockRequests() {
  std::vector<Frame> requests;
  for (size_t block = 0; block < kBlocks; ++block) {
    vxn27::OwnedRecord address(bram::kAddressSize);
    address.writer().U32(bram::kAddress, static_cast<uint32_t>(bram::kFirstAddress + block * bram::kContentsSize));
    unsigned char* package = nullptr;
    int length = 0;
    CVXCommon::GenerateLegacyScalePackage(address.data(), static_cast<int>(bram::kAddressSize), 1, EScaleType_N27, bram::kTableCode,
                                          EControl_Read, &package, &length);
    requests.emplace_back(package, package + length);
    delete[] package;
  }
  return requests;
}

// Seconds of wall time and of this thread's processor time: the wall clock is what a store
// waits, the thread's time leaves out the simulator and the rest of a loaded machine.
struct Spent {
  double wall = 0;
  double cpu = 0;
};

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A moment on both clocks.
struct Instant {
  std::chrono::steady_clock::time_point wall;
  double cpu = 0;
  static Instant Now() { return {std::chrono::steady_clock::now(), ThreadSeconds()}; }
  Spent Until(const Instant& end) const { return {std::chrono::duration<double>(end.wall - wall).count(), end.cpu - cpu}; }
};

template <class Work>
Spent Measure(Work&& work) {
  const Instant start = Instant::Now();
  work();
  return start.Until(Instant::Now());
}

// A folder that goes with everything in it.
struct ScratchFolder {
  std::filesystem::path path;
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// The plug-in's side: the memory backup command run as the host runs it, into a backup
// file that each round starts without. The progress report of the last block marks where
// the blocks end and the closing (the backup file closed, the task result written) begins;
// the clocks are read at that report alone, so that the other reports cost the command
// nothing more than the host's own handling of them.
class PluginBackup {
 public:
  explicit PluginBackup(int port)
      : m_folder{std::filesystem::temp_directory_path() / ("bench-backup-" + std::to_string(port))},
        m_work(m_folder.path),
        m_command("Bram"),
        m_task(*m_command, "bench", {"127.0.0.1", port}),
        m_image(m_task.OutputPath("Scale.Bram")) {
    m_task.OnEvent([this](const _SCBEventData& event) {
      if (event.nEventType == ECallbackType_Progress && ++m_blocksReported == kBlocks) m_lastBlock = Instant::Now();
    });
  }
  void Prepare() {
    std::filesystem::remove(m_image);
    m_blocksReported = 0;
  }
  bool Round() { return m_task.Run(vxhost::kRead, EControl_Read, "Bram.xml") == 0; }
  bool Complete() const { return std::filesystem::file_size(m_image) == kMemorySize; }
  const Instant& LastBlock() const { return m_lastBlock; }

 private:
  ScratchFolder m_folder;  // removed once the working folder is the earlier one again
  n27::WorkingFolder m_work;
  n27::TableCommand m_command;
  n27::HostTask m_task;
  std::string m_image;
  size_t m_blocksReported = 0;
  Instant m_lastBlock;
};

// The floor's side: one connection per backup, as the host makes, each request written and
// its reply read by its length field.
void RawBackup(int port, const std::vector<Frame>& requests) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
  socket.set_option(asio::ip::tcp::no_delay(true));
  Frame reply(64 * 1024);
  for (const Frame& request : requests) {
    asio::write(socket, asio::buffer(request));
    size_t got = 0;
    auto whole = [&] { return got >= 3 && got >= (reply[1] | static_cast<size_t>(reply[2]) << 8); };
    while (!whole()) got += socket.read_some(asio::buffer(reply.data() + got, reply.size() - got));
  }
}

// Kept apart so that callgrind can count each side's instructions alone.
__attribute__((noinline)) bool PluginRound(PluginBackup& backup) { return backup.Round(); }
__attribute__((noinline)) void FloorRound(int port, const std::vector<Frame>& requests) { RawBackup(port, requests); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The floor is only fair when it sends what the plug-in sends.
bool FloorSendsWhatThePluginSends(const n27::ScaleSimulator& simulator, const std::vector<Frame>& requests) {
  const std::vector<Frame> logged = simulator.Requests();
  const size_t compared = std::min(logged.size(), requests.size());
  return compared > 0 && std::equal(logged.end() - static_cast<std::ptrdiff_t>(compared), logged.end(),
                                    requests.end() - static_cast<std::ptrdiff_t>(compared));
}

// One round's figures; the rounds of every repetition are kept for the closing line.
struct Round {
  Spent plugin;  // per block, in microseconds
  Spent floor;
  Spent closing;  // of the plug-in's round, once a backup, in milliseconds
  double WallRatio() const { return plugin.wall / floor.wall; }
  // The blocks alone, the closing's wait left out: what a longer backup tends to.
  double BlocksWallRatio() const { return (plugin.wall - closing.wall * 1e3 / kBlocks) / floor.wall; }
  double CpuRatio() const { return plugin.cpu / floor.cpu; }
};
std::vector<Round> g_rounds;

// The median of one figure over rounds.
template <class Figure>
double MedianOf(const std::vector<Round>& rounds, Figure figure) {
  std::vector<double> values;
  for (const Round& round : rounds) values.push_back(std::invoke(figure, round));
  return Median(std::move(values));
}

void Backup(benchmark::State& state) {
  n27::Globals().plugin = VX_PLUGIN_PATH;
  CVXLogger::SetMaxLevel(0);
  n27::ScaleSimulator simulator({"127.0.0.1", 0, n27::PatternMemory(kMemorySize), 1000});
  simulator.Start();
  const std::vector<Frame> requests = BlockRequests();
  PluginBackup plugin(simulator.Port());
  std::vector<Round> rounds;
  bool checked = false;
  for (auto _ : state) {
    // The sides take turns at going first, so that neither always meets the other's wake.
    const bool floorFirst = rounds.size() % 2 == 1;
    Spent floorSpent;
    const auto floorRound = [&] {
      try {
        floorSpent = Measure([&] { FloorRound(simulator.Port(), requests); });
        return true;
      } catch (const std::exception& error) {
        state.SkipWithError((std::string("the raw client failed: ") + error.what()).c_str());
        return false;
      }
    };
    if (floorFirst && !floorRound()) break;
    plugin.Prepare();
    const Instant pluginStart = Instant::Now();
    if (!PluginRound(plugin)) state.SkipWithError("the backup failed");
    const Instant pluginEnd = Instant::Now();
    const Spent pluginSpent = pluginStart.Until(pluginEnd);
    const Spent closing = plugin.LastBlock().Until(pluginEnd);
    if (!checked && !FloorSendsWhatThePluginSends(simulator, requests)) state.SkipWithError("the floor's requests differ from the plug-in's");
    checked = true;
    if (!floorFirst && !floorRound()) break;
    state.SetIterationTime(pluginSpent.wall);
    const auto perBlockUs = [](const Spent& spent) { return Spent{spent.wall / kBlocks * 1e6, spent.cpu / kBlocks * 1e6}; };
    rounds.push_back({perBlockUs(pluginSpent), perBlockUs(floorSpent), {closing.wall * 1e3, closing.cpu * 1e3}});
  }
  if (!plugin.Complete()) state.SkipWithError("the backup is incomplete");
  if (state.error_occurred() || rounds.empty()) return;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlocks));
  state.counters["plugin_us_block"] = MedianOf(rounds, [](const Round& r) { return r.plugin.wall; });
  state.counters["floor_us_block"] = MedianOf(rounds, [](const Round& r) { return r.floor.wall; });
  state.counters["x_floor"] = MedianOf(rounds, &Round::WallRatio);
  state.counters["x_floor_cpu"] = MedianOf(rounds, &Round::CpuRatio);
  state.counters["closing_ms"] = MedianOf(rounds, [](const Round& r) { return r.closing.wall; });
  g_rounds.insert(g_rounds.end(), rounds.begin(), rounds.end());
}

BENCHMARK(Backup)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond);

// The closing line: the median over the rounds of every repetition that ran.
void PrintRatio() {
  if (g_rounds.empty()) return;
  const auto median = [](auto figure) { return MedianOf(g_rounds, figure); };
  std::printf("ratio: memory backup %.2f x floor (raw request/response client against the same simulator), goal at most %.2f: "
              "%.1f us/block against %.1f; client's processor time %.2f x: %.1f us/block against %.1f; median of %zu interleaved rounds; "
              "of the backup's time, closing it (the backup file closed, the task result written through to the disk) %.2f ms once a backup, %.2f ms of it "
              "processor time; the blocks alone %.2f x\n",
              median(&Round::WallRatio), kGoal, median([](const Round& r) { return r.plugin.wall; }),
              median([](const Round& r) { return r.floor.wall; }), median(&Round::CpuRatio),
              median([](const Round& r) { return r.plugin.cpu; }), median([](const Round& r) { return r.floor.cpu; }), g_rounds.size(),
              median([](const Round& r) { return r.closing.wall; }), median([](const Round& r) { return r.closing.cpu; }),
              median(&Round::BlocksWallRatio));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  PrintRatio();
  benchmark::Shutdown();
  return 0;
}
