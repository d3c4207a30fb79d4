#include "service/store_service.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "driver/errors.h"
#include "driver/host_task.h"
#include "driver/input_files.h"
#include "driver/output.h"
#include "driver/plugin.h"
#include "intake/intake.h"
#include "intake/ticket_store.h"
#include "service/schedules.h"
#include "service/times.h"
#include "vxhost/object_json.h"
#include "vxhost/os.h"
#include "vxhost/settings.h"
#include "vxhost/udp.h"
#if defined(VX_WITH_CHAIN)
#include "service/master_pull.h"
#include "service/ticket_forwarder.h"
#endif

namespace n27 {
namespace {

// How often the service looks for work: a change imported, a wait run out, a sync ended.
constexpr auto kTick = std::chrono::milliseconds(200);

std::string RealTimeEdition(const std::string& edition) { return edition == "standard" ? "" : edition; }

// The scale objects the intake takes sales of, by the scale number their packets carry (the
// scale object's DeviceID), the senders it admits (the scales' own addresses), and the
// edition each sender's packets are read with: its scale's. Scales of several editions at one
// address cannot be told apart by who sent a packet: that address's packets are read with the
// store's edition, and `events` says so.
IntakeSettings IntakeOf(const StoreConfig& config, const ServiceEvents& events) {
  IntakeSettings settings;
  settings.edition = RealTimeEdition(config.store.edition);
  settings.scalesGiven = true;
  // Each address once, with its scale's edition; shared: scales of several editions are there.
  struct Sender {
    SenderEdition edition;
    std::string host;
    bool shared = false;
  };
  std::vector<Sender> senders;
  for (const ScaleEntry& scale : config.scales) {
    auto object = std::make_unique<CVXObjectScale>();
    std::string error;
    if (!vxjson::FromJson(scale.object, *object, &error)) throw InputError(config.path + ": scale " + scale.name + ": " + error);
    const std::optional<int32_t> number = SalesNumber(scale);
    if (!number)
      throw InputError(config.path + ": scale " + scale.name + ": its DeviceID must be its scale number (0 to 65535) for its sales");
    settings.scales[{*number, ""}] = std::move(object);
    settings.allow.Add(scale.host);
    SenderEdition sender{{}, RealTimeEdition(scale.edition)};
    std::string resolveError;
    if (!COsUdpPeer::Resolve(scale.host.c_str(), 0, &sender.address, &resolveError))
      throw InputError(config.path + ": scale " + scale.name + ": address " + scale.host + ": " + resolveError);
    const auto same =
        std::find_if(senders.begin(), senders.end(), [&](const Sender& known) { return known.edition.address == sender.address; });
    if (same == senders.end()) senders.push_back({sender, scale.host});
    else if (same->edition.edition != sender.edition) same->shared = true;
  }
  for (const Sender& sender : senders) {
    if (!sender.shared) settings.senderEditions.push_back(sender.edition);
    else
      events("n27 serve: scales of several editions share the address " + sender.host + ": its sales are read as the store's " +
             config.store.edition + " edition's");
  }
  return settings;
}

}  // namespace

// The intake on the store's database, serving in a thread of its own; started again with
// the scales of a configuration read anew, on the socket it keeps.
class StoreService::Intake {
 public:
  Intake(const StoreConfig& config, ServiceEvents events)
      : m_events(std::move(events)),
        m_store(config.store.database, TicketStore::Access::Write,
                config.intake.sync == "normal" ? TicketStore::Sync::Normal : TicketStore::Sync::Full),
        m_plugin(Plugin::DefaultPath()) {
    const ScaleAddress address = ParseScaleAddress(config.intake.address, "[intake] address");
    std::string error;
    m_socket = COsUdpSocket::Bind(address.host.c_str(), address.port, &error);
    if (!m_socket) throw InputError(config.path + ": [intake] address " + config.intake.address + ": " + error);
    Start(config);
  }
  ~Intake() { Stop(); }

  void Start(const StoreConfig& config) {
    std::lock_guard<std::mutex> lock(m_servingMutex);
    m_service = std::make_unique<IntakeService>(m_plugin, IntakeOf(config, m_events), &m_store);
    m_stop = false;
    m_thread = std::thread([this] { m_service->Serve(*m_socket, m_stop, [](const GapEvent&) {}); });
  }
  void Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    std::lock_guard<std::mutex> lock(m_servingMutex);
    if (m_service) m_total.Add(m_service->Counts());
    m_service.reset();
  }
  // What it took in since the service started, through every restart of the intake.
  IntakeCounts Counts() const {
    std::lock_guard<std::mutex> lock(m_servingMutex);
    IntakeCounts counts = m_total;
    if (m_service) counts.Add(m_service->Counts());
    return counts;
  }
  bool Serving() const {
    std::lock_guard<std::mutex> lock(m_servingMutex);
    return m_service != nullptr && !m_stop;
  }
  int Port() const { return m_socket->Port(); }

 private:
  ServiceEvents m_events;
  TicketStore m_store;
  Plugin m_plugin;
  std::unique_ptr<COsUdpSocket> m_socket;
  mutable std::mutex m_servingMutex;  // guards m_service and m_total against the readers of the counts
  std::unique_ptr<IntakeService> m_service;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  IntakeCounts m_total;
};

nlohmann::ordered_json ServiceCounts::Json() const {
  return {{"syncs", syncs}, {"failedSyncs", failedSyncs}, {"packages", packages}, {"objects", objects}};
}

StoreService::StoreService(StoreConfig config, ServiceEvents events)
    : m_config(std::move(config)), m_events(std::move(events)), m_store(m_config.store.database) {
  // The clock and backup jobs make the store's work folder the process's working folder for a
  // while; what is read later by a path given relative to where serve started is pinned now.
  m_configFile = PathText(std::filesystem::absolute(m_config.path));
  if (!Globals().plugin.empty()) Globals().plugin = PathText(std::filesystem::absolute(Globals().plugin));
  m_intake = std::make_unique<Intake>(m_config, m_events);
  m_schedules = std::make_unique<Schedules>(m_config, m_store, m_events);
  Apply(m_config);
  StartChain();
}

StoreService::~StoreService() {
  m_stopSyncs = true;
  JoinAll();
  m_forwarder.reset();
  m_pull.reset();
}

void StoreService::StartChain() {
  m_forwarder.reset();
  m_pull.reset();
  if (!m_config.chain) return;
#if defined(VX_WITH_CHAIN)
  m_forwarder = std::make_shared<TicketForwarder>(m_config.store.database, m_config.store.id, *m_config.chain, m_events);
  m_pull = std::make_shared<MasterPull>(m_config.store.database, m_config.store.id, *m_config.chain, m_events);
#else
  throw InputError(m_config.path + ": [chain]: this build of n27 has no PostgreSQL client, so it cannot reach head office "
                                   "(run the store's service on Linux to have it in a chain)");
#endif
}

std::optional<ForwardBacklog> StoreService::ForwardingBacklog() const {
#if defined(VX_WITH_CHAIN)
  if (m_forwarder) return m_forwarder->Backlog();
#endif
  return std::nullopt;
}

std::string StoreService::Now() { return UtcText(std::chrono::system_clock::now()); }

// The scales of a configuration: those kept as they were keep their turn; a changed one
// starts anew, as an added one does.
void StoreService::Apply(StoreConfig config) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::map<std::string, ScaleTurn> scales;
  for (const ScaleEntry& scale : config.scales) {
    const auto kept = m_scales.find(scale.name);
    const bool same = kept != m_scales.end() && kept->second.scale.host == scale.host && kept->second.scale.port == scale.port &&
                      kept->second.scale.edition == scale.edition && kept->second.scale.charset == scale.charset &&
                      kept->second.scale.object == scale.object && kept->second.scale.tables == scale.tables;
    ScaleTurn turn;
    if (same) turn = kept->second;
    turn.scale = scale;
    turn.running = false;
    if (!same) {
      turn.health = m_store.With([&](MasterStore& store) { return store.Health(scale.name); }).value_or(ScaleHealth{scale.name});
      turn.health.scale = scale.name;
    }
    scales[scale.name] = std::move(turn);
  }
  m_scales = std::move(scales);
  m_config = std::move(config);
}

void StoreService::Run(const std::atomic<bool>& stop, std::atomic<bool>& reload) {
  while (!stop) {
    if (reload.exchange(false)) {
      try {
        StoreConfig fresh = ReadStoreConfig(m_configFile);
        m_stopSyncs = true;
        JoinAll();
        m_stopSyncs = false;
        m_intake->Stop();
        Apply(std::move(fresh));
        m_schedules->Apply(m_config);
        m_intake->Start(m_config);
        StartChain();
        m_events("n27 serve: configuration read again: " + std::to_string(m_config.scales.size()) + " scales");
      } catch (const std::exception& e) {
        m_events(std::string("n27 serve: configuration not read again, the running one kept: ") + e.what());
      }
    }
    const int64_t lastRevision = m_store.With([](MasterStore& store) { return store.LastRevision(); });
    StartDue(lastRevision, stop);
    std::this_thread::sleep_for(kTick);
  }
  m_stopSyncs = true;
  JoinAll();
  m_intake->Stop();
}

// Starts the sync of every scale that has work and whose wait is over, and on a scale in
// step the scheduled job due on it, up to the most connections at once.
void StoreService::StartDue(int64_t lastRevision, const std::atomic<bool>& stop) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto now = std::chrono::steady_clock::now();
  for (auto& [name, turn] : m_scales) {
    if (stop || m_running >= static_cast<size_t>(std::max<int64_t>(1, m_config.sync.maxParallel))) return;
    if (turn.running || now < turn.nextTry) continue;
    std::optional<ScheduledJob> job;
    if (turn.syncedTo == lastRevision && turn.wait.count() == 0 && !(job = m_schedules->Take(name))) continue;
    turn.running = true;
    ++m_running;
    // Its last sync or job has let go of the lock for good once it is marked not running.
    std::thread& worker = m_workers[name];
    if (worker.joinable()) worker.join();
    worker = std::thread([this, name = name, lastRevision, job] {
      if (job) RunScheduled(name, *job);
      else Sync(name, lastRevision);
    });
  }
}

void StoreService::RunScheduled(const std::string& name, ScheduledJob job) {
  ScaleEntry scale;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    scale = m_scales.at(name).scale;
  }
  m_schedules->Run(job, scale, m_stopSyncs);
  std::lock_guard<std::mutex> lock(m_mutex);
  --m_running;
  if (const auto found = m_scales.find(name); found != m_scales.end()) found->second.running = false;
}

void StoreService::Sync(const std::string& name, int64_t lastRevision) {
  ScaleEntry scale;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    scale = m_scales.at(name).scale;
  }
  std::string failure;
  SyncResult result;
  DurationHistogram roundTrips;
  try {
    result = SyncScale(scale, m_store, m_stopSyncs, &roundTrips);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_roundTrips.Add(roundTrips);
  --m_running;
  const auto found = m_scales.find(name);
  if (found == m_scales.end()) return;
  ScaleTurn& turn = found->second;
  turn.running = false;
  ScaleHealth& health = turn.health;
  const std::string now = Now();
  m_counts.packages += result.packages;
  m_counts.objects += result.objects;
  health.packages += static_cast<int64_t>(result.packages);
  if (failure.empty()) {
    if (!health.reachable) m_events("n27 serve: scale " + name + " reachable");
    if (!health.reachable) health.since = now;
    health.reachable = true;
    health.lastContact = now;
    if (!m_stopSyncs) {
      health.lastSync = now;
      turn.syncedTo = lastRevision;
      ++m_counts.syncs;
      if (result.objects > 0)
        m_events("n27 serve: scale " + name + " in step: " + std::to_string(result.objects) + " changes in " +
                 std::to_string(result.packages) + " packages");
    }
    turn.wait = std::chrono::seconds(0);
  } else {
    ++m_counts.failedSyncs;
    ++health.failures;
    if (health.reachable || health.since.empty()) health.since = now;
    if (result.packages > 0) health.lastContact = now;
    health.reachable = false;
    health.lastError = failure;
    // Doubled from the base up to the cap, and a quarter of it left to chance, so that scales
    // that failed together are not all tried again at one moment.
    const auto base = std::chrono::seconds(std::max<int64_t>(1, m_config.sync.retryBaseSeconds));
    const auto cap = std::chrono::seconds(std::max<int64_t>(1, m_config.sync.retryCapSeconds));
    turn.wait = turn.wait.count() == 0 ? base : std::min(cap, turn.wait * 2);
    std::uniform_real_distribution<double> spread(0.75, 1.0);
    turn.nextTry = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::milliseconds>(turn.wait * spread(m_jitter));
    m_events("n27 serve: scale " + name + " failed, tried again in about " + std::to_string(turn.wait.count()) + " s: " + failure);
  }
  m_store.With([&](MasterStore& store) { store.RecordHealth(health); });
}

void StoreService::JoinAll() {
  std::map<std::string, std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    workers.swap(m_workers);
  }
  for (auto& [name, worker] : workers)
    if (worker.joinable()) worker.join();
}

ServiceCounts StoreService::Counts() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_counts;
}

nlohmann::ordered_json StoreService::IntakeTotals() const { return m_intake->Counts().Json(); }

IntakeCounts StoreService::IntakeDetails() const { return m_intake->Counts(); }

bool StoreService::IntakeServing() const { return m_intake->Serving(); }

StoreConfig StoreService::Config() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_config;
}

DurationHistogram StoreService::SyncRoundTrips() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_roundTrips;
}

int StoreService::IntakePort() const { return m_intake->Port(); }

}  // namespace n27
