// A full backup of a 1 MiB scale memory from the simulator over loopback, through the
// plug-in's memory backup command loaded as the host loads it, against a raw
// request/response loop of the same frame sizes on a loopback TCP socket. The protocol is
// stop-and-wait, so one round trip per block is the floor; the goal is a ratio of 1.5 or
// less between the two per-block times.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "n27/cli.h"
#include "n27/scale_session.h"
#include "n27/scale_sim.h"
#include "vxhost/common.h"
#include "vxhost/logger.h"
#include "vxhost/tcp.h"

namespace {

constexpr size_t kMemorySize = 1024 * 1024;
constexpr size_t kBlocks = kMemorySize / 512 + 1;  // and the reply that ends the read
constexpr size_t kRequestSize = 18 + 4;            // a block request: the address alone
constexpr size_t kReplySize = 18 + 516;            // a block reply

double g_backupPerBlockUs = 0;
double g_rawPerBlockUs = 0;

void FullBackup(benchmark::State& state) {
  n27::Globals().plugin = VX_PLUGIN_PATH;
  CVXLogger::SetMaxLevel(0);
  n27::ScaleSimulator simulator({"127.0.0.1", 0, n27::PatternMemory(kMemorySize), 1000});
  simulator.Start();
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("bench-backup-" + std::to_string(simulator.Port()));
  {
    n27::WorkingFolder work(folder);
    n27::TableCommand bram("Bram");
    n27::HostTask task(*bram, "bench", {"127.0.0.1", simulator.Port()});
    const std::string image = task.OutputPath("Scale.Bram");
    for (auto _ : state) {
      std::filesystem::remove(image);
      if (task.Run(vxhost::kRead, EControl_Read, "Bram.xml") != 0) state.SkipWithError("the backup failed");
    }
    if (std::filesystem::file_size(image) != kMemorySize) state.SkipWithError("the backup is incomplete");
  }
  std::filesystem::remove_all(folder);
  state.counters["us_per_block"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kBlocks), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                         benchmark::Counter::kIs1000);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlocks));
}

// The scale's side of the raw loop: a block-sized reply to every request.
void Echo(COsTcpListener& listener, std::atomic<bool>& stop) {
  std::unique_ptr<COsTcpStream> stream;
  while (!stream && !stop) stream = listener.Accept(50);
  std::vector<unsigned char> request;
  const std::vector<unsigned char> reply(kReplySize, 0x5A);
  while (!stop && stream->ReceiveFrame(&request, 1000)) stream->Send(reply.data(), reply.size(), 1000);
}

void RawRoundTrips(benchmark::State& state) {
  auto listener = COsTcpListener::Listen("127.0.0.1", 0, nullptr);
  std::atomic<bool> stop{false};
  std::thread scale([&] { Echo(*listener, stop); });
  auto stream = COsTcpStream::Connect("127.0.0.1", listener->Port(), 1000, nullptr);
  std::vector<unsigned char> request(kRequestSize, 0);
  request[0] = vxframe::kStx;
  request[1] = static_cast<unsigned char>(kRequestSize);
  std::vector<unsigned char> reply(kReplySize);
  for (auto _ : state) {
    for (size_t block = 0; block < kBlocks; ++block) {
      stream->Send(request.data(), request.size(), 1000);
      if (stream->Receive(reply.data(), reply.size(), 1000) != reply.size()) state.SkipWithError("the raw loop lost a reply");
    }
  }
  stop = true;
  stream->Close();
  scale.join();
  state.counters["us_per_block"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kBlocks), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                         benchmark::Counter::kIs1000);
}

// Keeps each benchmark's per-block time for the ratio printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const double perBlockUs = run.GetAdjustedRealTime() / static_cast<double>(kBlocks) *
                                (run.time_unit == benchmark::kMillisecond ? 1000.0 : run.time_unit == benchmark::kMicrosecond ? 1.0 : 0.001);
      if (run.benchmark_name().rfind("FullBackup", 0) == 0) g_backupPerBlockUs = perBlockUs;
      if (run.benchmark_name().rfind("RawRoundTrips", 0) == 0) g_rawPerBlockUs = perBlockUs;
    }
  }
};

BENCHMARK(FullBackup)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawRoundTrips)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (g_backupPerBlockUs > 0 && g_rawPerBlockUs > 0)
    std::printf("per block: backup %.1f us, raw request/response %.1f us, ratio %.2f (goal 1.5 or less)\n", g_backupPerBlockUs,
                g_rawPerBlockUs, g_backupPerBlockUs / g_rawPerBlockUs);
  return 0;
}
