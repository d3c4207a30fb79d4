// The store's scale service: every scale of the configuration kept in step with the store's
// master data, and the sales they push taken in, in one process, through restarts and
// outages. Scales are synced in parallel, a bounded number at once; a scale that fails is
// tried again after a wait that doubles up to a cap, with jitter, and marked unreachable
// with the failure's words until it answers again and gets its backlog. An import into the
// store's database wakes the sync at once. A scale in step gets its scheduled jobs (clock,
// backup, compare: schedules.h) on the same connections, never while its sync runs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "driver/duration_histogram.h"
#include "intake/intake.h"
#include "service/scale_sync.h"
#include "service/store_config.h"
#include "service/store_service_events.h"
#include "intake/ticket_store.h"

class COsUdpSocket;

namespace n27 {

class TicketForwarder;
class MasterPull;

struct ServiceCounts {
  uint64_t syncs = 0;          // syncs that ended with nothing pending
  uint64_t failedSyncs = 0;
  uint64_t packages = 0;       // sync packages the scales acknowledged
  uint64_t objects = 0;        // objects written or removed on scales
  nlohmann::ordered_json Json() const;
};


class Schedules;
enum class ScheduledJob : int;

class StoreService {
 public:
  // Opens the store's database and binds the intake's UDP address; throws InputError naming
  // what cannot be used.
  StoreService(StoreConfig config, ServiceEvents events);
  ~StoreService();
  StoreService(const StoreService&) = delete;
  StoreService& operator=(const StoreService&) = delete;

  // Serves until `stop` is set: the packages in flight are finished first. `reload`, when
  // set, is cleared and the configuration read again from its file: added scales start,
  // removed ones stop, changed ones start anew (a configuration that does not read is
  // reported and the running one kept).
  void Run(const std::atomic<bool>& stop, std::atomic<bool>& reload);

  ServiceCounts Counts() const;
  // The intake's counts, as n27 listen prints them.
  nlohmann::ordered_json IntakeTotals() const;
  // The same with each scale's and the commits' times; safe from any thread, as are those below.
  IntakeCounts IntakeDetails() const;
  bool IntakeServing() const;
  int IntakePort() const;
  // The configuration it serves (the one read again last).
  StoreConfig Config() const;
  // Each package sent to a scale until the scale acknowledged it.
  DurationHistogram SyncRoundTrips() const;
  SharedMasterStore& Store() { return m_store; }
  // The tickets head office does not have yet, and the age of the oldest; none when the
  // store is not part of a chain.
  std::optional<ForwardBacklog> ForwardingBacklog() const;

 private:
  struct ScaleTurn {
    ScaleEntry scale;
    std::chrono::steady_clock::time_point nextTry{};
    std::chrono::seconds wait{0};       // before the next try after a failure; 0: none failed
    int64_t syncedTo = -1;              // the store's last revision when it was last in step
    bool running = false;
    ScaleHealth health;
  };
  class Intake;

  void Apply(StoreConfig config);
  void StartDue(int64_t lastRevision, const std::atomic<bool>& stop);
  void Sync(const std::string& name, int64_t lastRevision);
  void RunScheduled(const std::string& name, ScheduledJob job);
  void JoinAll();
  // The links to head office of a store in a chain: tickets forwarded, master data pulled.
  void StartChain();
  static std::string Now();

  StoreConfig m_config;
  std::string m_configFile;  // absolute: the working folder moves while a scheduled job runs
  ServiceEvents m_events;
  SharedMasterStore m_store;
  std::unique_ptr<Intake> m_intake;
  std::unique_ptr<Schedules> m_schedules;
  std::shared_ptr<TicketForwarder> m_forwarder;  // after the intake, which makes the store
  std::shared_ptr<MasterPull> m_pull;
  std::atomic<bool> m_stopSyncs{false};

  mutable std::mutex m_mutex;  // guards everything below
  std::map<std::string, ScaleTurn> m_scales;
  // Each scale's last sync; one that ended is joined when the scale's next starts.
  std::map<std::string, std::thread> m_workers;
  size_t m_running = 0;
  ServiceCounts m_counts;
  DurationHistogram m_roundTrips;
  std::mt19937 m_jitter{std::random_device{}()};
};

}  // namespace n27
