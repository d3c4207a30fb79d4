// The intake service under load: 100,000 packets from 8 simulated scales over loopback UDP
// through the service (the plug-in's real-time executor, then the ticket store, then the
// acknowledgement), against the same loop with the store switched off. Each scale is
// stop-and-wait, as a real one, so at most 8 packets are in flight. The goal: the store's
// share of a packet's cost below half, and a stored ticket well under a millisecond.
//
// A packet's cost is the processor time the service spends on it: the whole process's, less
// what the simulated scales' own threads used, so that every thread of the service counts,
// whatever work it does for the store; its wall time and packets per second go beside it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <optional>
#include <thread>
#include <vector>

#include "intake/intake.h"
#include "driver/realtime_host.h"
#include "scale_sim/sales_push.h"
#include "realtime/transaction_layout.h"
#include "vxhost/common.h"
#include "vxhost/logger.h"
#include "vxhost/os.h"

namespace {

constexpr size_t kScales = 8;
constexpr size_t kPacketsPerScale = 100000 / kScales;

// A run's figures per packet, in microseconds.
struct PacketCost {
  double wallUs = 0;
  double cpuUs = 0;  // the service's processor time
};
PacketCost g_stored[2];  // by TicketStore::Sync
PacketCost g_unstored;
PacketCost g_ticket[2];  // the store alone, a ticket in transactions of 8, by TicketStore::Sync

// Processor time, user and system, in seconds: the whole process's, or the calling thread's.
double ProcessSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}
double ThreadSeconds() {
  timespec time{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

// The sample session again and again under new ticket numbers, so that every packet is a
// new sale with keys of its own, each a second after the one before from 08:00:00 on, as a
// scale's clock moves on between its sales.
std::vector<std::vector<uint8_t>> ScaleSession(int scale) {
  std::vector<std::vector<uint8_t>> session;
  for (const n27::PacketLine& line : n27::ReadPackets(std::string(VX_SAMPLES_DIR) + "/rt/new_protocol.hex")) session.push_back(line.bytes);
  std::vector<std::vector<uint8_t>> packets;
  for (uint32_t ticket = 1; packets.size() < kPacketsPerScale; ++ticket) {
    for (const std::vector<uint8_t>& sample : session) {
      if (packets.size() == kPacketsPerScale) break;
      std::vector<uint8_t> packet = n27::WithScaleWord(sample, static_cast<uint16_t>(scale), false);
      const size_t record = n27::PacketHeaderLength(packet, false);
      vxframe::PutU16(packet, record + vxn27::txn::kOffsetTicketNo, ticket);
      const size_t second = 8 * 3600 + packets.size();
      const size_t time = record + vxn27::txn::kOffsetDate + 3;  // hour, minute, second
      packet[time] = static_cast<uint8_t>(second / 3600);
      packet[time + 1] = static_cast<uint8_t>(second / 60 % 60);
      packet[time + 2] = static_cast<uint8_t>(second % 60);
      vxframe::SealCrc(packet);
      packets.push_back(std::move(packet));
    }
  }
  return packets;
}

void Intake(benchmark::State& state, std::optional<n27::TicketStore::Sync> store) {
  CVXLogger::SetMaxLevel(0);
  std::vector<std::vector<std::vector<uint8_t>>> sessions;
  for (size_t k = 0; k < kScales; ++k) sessions.push_back(ScaleSession(static_cast<int>(100 + k)));
  const std::filesystem::path db = std::filesystem::temp_directory_path() / ("n27-bench-intake-" + COsGuid::NewGuid() + ".db");
  for (auto _ : state) {
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db.string() + suffix);
    n27::Plugin plugin(VX_PLUGIN_PATH);
    const double processStart = ProcessSeconds();
    std::unique_ptr<n27::TicketStore> tickets;
    if (store) tickets = std::make_unique<n27::TicketStore>(db.string(), n27::TicketStore::Access::Write, *store);
    n27::IntakeService service(plugin, n27::IntakeSettings{}, tickets.get());
    std::string error;
    std::unique_ptr<COsUdpSocket> socket = COsUdpSocket::Bind("127.0.0.1", 0, &error);
    if (!socket) {
      state.SkipWithError(error.c_str());
      return;
    }
    std::atomic<bool> stop{false};
    std::thread server([&] { service.Serve(*socket, stop, [](const n27::GapEvent&) {}); });
    n27::PushSettings push;
    COsUdpPeer::Resolve("127.0.0.1", socket->Port(), &push.target, nullptr);
    push.resendMs = 2000;
    std::vector<n27::PushCounts> counts(kScales);
    std::vector<double> scaleSeconds(kScales);

    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> scales;
    for (size_t k = 0; k < kScales; ++k)
      scales.emplace_back([&, k] {
        const double threadStart = ThreadSeconds();
        counts[k] = n27::PushSales(sessions[k], push, static_cast<int>(100 + k));
        scaleSeconds[k] = ThreadSeconds() - threadStart;
      });
    for (std::thread& scale : scales) scale.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    stop = true;
    server.join();
    // Closing the store (its last checkpoint) is the service's work too.
    tickets.reset();
    double serviceSeconds = ProcessSeconds() - processStart;
    for (double scale : scaleSeconds) serviceSeconds -= scale;

    uint64_t acknowledged = 0, resent = 0;
    for (const n27::PushCounts& scale : counts) {
      acknowledged += scale.acknowledged;
      resent += scale.resent;
    }
    if (acknowledged != kScales * kPacketsPerScale || service.Counts().stored != acknowledged) {
      state.SkipWithError("not every packet was acknowledged and stored once");
      return;
    }
    const PacketCost cost{seconds * 1e6 / static_cast<double>(acknowledged), serviceSeconds * 1e6 / static_cast<double>(acknowledged)};
    state.counters["packets_per_s"] = static_cast<double>(acknowledged) / seconds;
    state.counters["us_per_packet"] = cost.wallUs;
    state.counters["cpu_us_per_packet"] = cost.cpuUs;
    state.counters["resent"] = static_cast<double>(resent);
    (store ? g_stored[static_cast<int>(*store)] : g_unstored) = cost;
  }
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db.string() + suffix);
}

// The ticket store alone: the tickets the plug-in made from the sessions of 8 scales, one
// transaction a ticket or a transaction of one ticket a scale, as the service commits them
// for 8 scales. Its processor time counts every thread of the process; the time to close the
// store (its last checkpoint) is left out of both figures.
void StoreBatches(benchmark::State& state, n27::TicketStore::Sync sync) {
  CVXLogger::SetMaxLevel(0);
  const size_t batchSize = static_cast<size_t>(state.range(0));
  constexpr size_t kTickets = 20000;
  n27::Plugin plugin(VX_PLUGIN_PATH);
  n27::RealTimeHost host(plugin, "");
  CVXObjectScale scale;
  std::vector<std::unique_ptr<CVXObjectTicket>> tickets;
  std::vector<n27::Sale> sales;
  std::vector<std::vector<std::vector<uint8_t>>> sessions;
  for (size_t k = 0; k < kScales; ++k) sessions.push_back(ScaleSession(static_cast<int>(100 + k)));
  for (size_t i = 0; tickets.size() < kTickets; ++i) {
    const size_t k = i % kScales;
    tickets.push_back(host.Feed(sessions[k][i / kScales], scale, "127.0.0.1:1").ticket);
    sales.push_back({static_cast<int32_t>(100 + k), "", "127.0.0.1:1", tickets.back().get()});
  }
  const std::filesystem::path db = std::filesystem::temp_directory_path() / ("n27-bench-store-" + COsGuid::NewGuid() + ".db");
  for (auto _ : state) {
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db.string() + suffix);
    n27::TicketStore store(db.string(), n27::TicketStore::Access::Write, sync);
    std::vector<n27::GapEvent> gaps;
    const double processStart = ProcessSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (size_t at = 0; at < sales.size(); at += batchSize)
      store.Store(std::span(sales).subspan(at, std::min(batchSize, sales.size() - at)), &gaps);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    const PacketCost cost{seconds * 1e6 / static_cast<double>(kTickets), (ProcessSeconds() - processStart) * 1e6 / static_cast<double>(kTickets)};
    state.counters["us_per_ticket"] = cost.wallUs;
    state.counters["cpu_us_per_ticket"] = cost.cpuUs;
    if (batchSize == kScales) g_ticket[static_cast<int>(sync)] = cost;
  }
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db.string() + suffix);
}

BENCHMARK_CAPTURE(StoreBatches, sync_normal, n27::TicketStore::Sync::Normal)->Arg(1)->Arg(kScales)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(StoreBatches, sync_full, n27::TicketStore::Sync::Full)->Arg(kScales)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

BENCHMARK_CAPTURE(Intake, store_sync_full, n27::TicketStore::Sync::Full)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Intake, store_sync_normal, n27::TicketStore::Sync::Normal)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Intake, no_store, std::nullopt)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const char* names[] = {"--sync full", "--sync normal"};
  for (int sync = 0; sync < 2; ++sync) {
    const PacketCost& stored = g_stored[sync];
    if (stored.cpuUs <= 0 || g_unstored.cpuUs <= 0) continue;
    // The share in the service's processor time is the figure held against the goal; the
    // wall time a packet is over all 8 scales (each scale waits 8 times that for its own).
    std::printf("ratio: intake listen %s, the store's share %.0f%% of a packet's processor time, goal below 50%%: %.1f us a "
                "packet with the store against %.1f without it (floor: the same loop with the store off); wall time %.1f "
                "against %.1f us a packet (share %.0f%%), %.0f packets/s, %zu packets from %zu scales",
                names[sync], 100 * (stored.cpuUs - g_unstored.cpuUs) / stored.cpuUs, stored.cpuUs, g_unstored.cpuUs, stored.wallUs,
                g_unstored.wallUs, 100 * (stored.wallUs - g_unstored.wallUs) / stored.wallUs, 1e6 / stored.wallUs,
                kScales * kPacketsPerScale, kScales);
    if (g_ticket[sync].cpuUs > 0)
      std::printf("; the store alone %.1f us a ticket (processor %.1f) in transactions of %zu", g_ticket[sync].wallUs, g_ticket[sync].cpuUs, kScales);
    std::printf("\n");
  }
  return 0;
}
