// A chain under load, against the head office PostgreSQL given: STORES store services in this
// process, SCALES simulated scales each, pushing sales. bench/chain.sh starts the server and
// runs it. Prints one line a figure:
//   tickets a second arriving at head office while every scale pushes;
//   the time head office takes to have every ticket after an outage of OUTAGE_SECONDS
//     (PG_STOP and PG_START are the shell commands that stop and start the server);
//   a price change of ITEMS items at head office until every scale of every store holds it;
//   forwarding a store's tickets against one client inserting the same rows in the same
//     batches (the ratio's goal is 0.8 or more).
//   chain-load URL STORES SCALES SESSIONS
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "driver/output.h"
#include "driver/realtime_host.h"
#include "intake/ticket_store.h"
#include "scale_sim/fleet.h"
#include "scale_sim/sales_push.h"
#include "service/head_office.h"
#include "service/master_import.h"
#include "service/master_store.h"
#include "service/store_service.h"
#include "service/ticket_forwarder.h"
#include "support/sample_items.h"
#include "vxhost/common.h"
#include "vxhost/udp.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

int64_t EnvNumber(const char* name, int64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != 0 ? std::atoll(text) : fallback;
}

struct Store {
  std::string id, folder, config, database;
  int intakePort = 0;
  std::unique_ptr<n27::ScaleFleet> fleet;
  std::unique_ptr<n27::StoreService> service;
  std::atomic<bool> stop{false}, reload{false};
  std::thread serving;
};

int FreeUdpPort() {
  std::string error;
  const std::unique_ptr<COsUdpSocket> probe = COsUdpSocket::Bind("127.0.0.1", 0, &error);
  return probe ? probe->Port() : 0;
}

const std::vector<n27::PacketLine>& Session() {
  static const std::vector<n27::PacketLine> session = n27::ReadPackets(std::string(VX_SAMPLES_DIR) + "/rt/new_protocol.hex");
  return session;
}

// One session of the scale under its own ticket number.
std::vector<std::vector<uint8_t>> SessionOf(uint16_t scale, int number) {
  std::vector<std::vector<uint8_t>> packets;
  for (const n27::PacketLine& line : Session()) {
    std::vector<uint8_t> packet = line.bytes;
    vxframe::PutU16(packet, n27::PacketHeaderLength(packet, false) + 2, static_cast<uint16_t>(number));
    vxframe::SealCrc(packet);
    packets.push_back(n27::WithScaleWord(std::move(packet), scale, false));
  }
  return packets;
}

// Every scale pushes sessions from `first` on, `sessions` of them, or until `until` when given.
int PushAll(std::vector<std::unique_ptr<Store>>& stores, size_t scales, int first, int sessions,
            std::optional<Clock::time_point> until) {
  std::vector<std::thread> pushers;
  std::atomic<int> most{0};
  for (auto& store : stores)
    for (size_t k = 0; k < scales; ++k)
      pushers.emplace_back([&, port = store->intakePort, k] {
        n27::PushSettings push;
        COsUdpPeer::Resolve("127.0.0.1", port, &push.target, nullptr);
        push.resendMs = 200;
        push.tries = 100;
        int number = first;
        for (; until ? Clock::now() < *until : number < first + sessions; ++number) {
          n27::PushSales(SessionOf(static_cast<uint16_t>(k + 1), number), push, static_cast<int>(k + 1));
          // Through an outage a scale sells as a busy counter does: a ticket every few seconds.
          if (until) std::this_thread::sleep_for(2s);
        }
        int seen = most.load();
        while (number > seen && !most.compare_exchange_weak(seen, number)) {
        }
      });
  for (std::thread& pusher : pushers) pusher.join();
  return most.load();
}

int64_t LocalTickets(const std::vector<std::unique_ptr<Store>>& stores) {
  int64_t count = 0;
  for (const auto& store : stores) {
    const n27::TicketStore tickets(store->database, n27::TicketStore::Access::Read);
    count += static_cast<int64_t>(tickets.Tickets({}).size());
  }
  return count;
}

int64_t HeadOfficeTickets(n27::PgConnection& connection) {
  return connection.Execute("SELECT count(*) FROM tickets").Number(0, 0);
}

void WaitForHeadOffice(n27::PgConnection& connection, int64_t count) {
  while (HeadOfficeTickets(connection) < count) std::this_thread::sleep_for(20ms);
}

// Until every scale of every store has acknowledged head office's revision.
void WaitForScales(std::vector<std::unique_ptr<Store>>& stores, int64_t revision) {
  for (auto& store : stores) {
    const n27::StoreConfig config = n27::ReadStoreConfig(store->config);
    for (;;) {
      const n27::MasterStore master(store->database);
      bool pending = master.PulledFromHeadOffice().revision < revision;
      for (const n27::ScaleTables& scale : n27::ScalesOf(config))
        for (const auto& [table, count] : master.Pending(scale)) pending = pending || count > 0;
      if (!pending) break;
      std::this_thread::sleep_for(50ms);
    }
  }
}

double HeadOfficeImport(n27::PgConnection& connection, std::vector<std::unique_ptr<Store>>& stores, const std::string& file) {
  n27::StoreConfig headOffice;
  headOffice.path = "head office";
  const auto start = Clock::now();
  const n27::PreparedImport prepared = n27::PrepareImport(headOffice, {.table = "Item", .input = file});
  const n27::HeadOfficeImport written = n27::ImportAtHeadOffice(connection, "", prepared.tables);
  WaitForScales(stores, written.revision);
  return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: chain-load URL STORES SCALES SESSIONS\n");
    return 2;
  }
  const std::string url = argv[1];
  const size_t storeCount = static_cast<size_t>(std::atoi(argv[2]));
  const size_t scales = static_cast<size_t>(std::atoi(argv[3]));
  const int sessions = std::atoi(argv[4]);
  const int64_t outageSeconds = EnvNumber("OUTAGE_SECONDS", 60);
  const int items = static_cast<int>(EnvNumber("ITEMS", 1000));
  n27::Globals().plugin = VX_PLUGIN_PATH;
  n27::Globals().quiet = true;
  try {
    n27::PgConnection connection(url);
    n27::InitHeadOffice(connection);
    const std::string work = std::filesystem::temp_directory_path() / ("chain-load-" + std::to_string(::getpid()));
    std::vector<std::unique_ptr<Store>> stores;
    for (size_t s = 0; s < storeCount; ++s) {
      auto store = std::make_unique<Store>();
      store->id = std::to_string(1000 + s);
      store->folder = work + "/" + store->id;
      std::filesystem::create_directories(store->folder);
      store->database = store->folder + "/store.db";
      store->intakePort = FreeUdpPort();
      n27::FleetOptions options;
      options.scales = scales;
      options.memorySize = 256 * 1024;
      store->fleet = std::make_unique<n27::ScaleFleet>(options);
      store->fleet->Start();
      std::string text = "[store]\nid = \"" + store->id + "\"\ndatabase = '" + store->database +
                         "'\n[intake]\naddress = \"127.0.0.1:" + std::to_string(store->intakePort) +
                         "\"\nsync = \"normal\"\n[sync]\nretry_base_seconds = 1\nretry_cap_seconds = 2\n" + "[chain]\ndb = '" +
                         url + "'\nbatch = 500\npoll_seconds = 1\n";
      for (size_t k = 0; k < scales; ++k)
        text += "[[scale]]\nname = \"scale-" + std::to_string(k + 1) +
                "\"\naddress = \"127.0.0.1:" + std::to_string(store->fleet->Port(k)) + "\"\nDeviceID = \"" +
                std::to_string(k + 1) + "\"\ntables = [\"Item\"]\n";
      store->config = store->folder + "/store.toml";
      std::ofstream(store->config) << text;
      store->service = std::make_unique<n27::StoreService>(n27::ReadStoreConfig(store->config), [](const std::string&) {});
      store->serving = std::thread([raw = store.get()] { raw->service->Run(raw->stop, raw->reload); });
      stores.push_back(std::move(store));
    }
    std::fprintf(stderr, "chain-load: %zu stores of %zu scales running\n", storeCount, scales);

    auto start = Clock::now();
    int next = PushAll(stores, scales, 1, sessions, std::nullopt);
    const int64_t pushed = LocalTickets(stores);
    const double intakeSeconds = Seconds(start);
    WaitForHeadOffice(connection, pushed);
    const double arrivedSeconds = Seconds(start);
    std::printf(
        "arrival: %lld tickets from %zu scales of %zu stores at head office in %.2f s: %.0f tickets/s (stored at the stores in "
        "%.2f s)\n",
        static_cast<long long>(pushed), storeCount * scales, storeCount, arrivedSeconds,
        static_cast<double>(pushed) / arrivedSeconds, intakeSeconds);

    if (const char* stop = std::getenv("PG_STOP"); stop != nullptr && std::system(stop) == 0) {
      next = PushAll(stores, scales, next, 0, Clock::now() + std::chrono::seconds(outageSeconds));
      const int64_t backlog = LocalTickets(stores);
      if (std::system(std::getenv("PG_START")) != 0) throw std::runtime_error("PG_START failed");
      start = Clock::now();
      n27::PgConnection back(url);
      WaitForHeadOffice(back, backlog);
      std::printf("outage: %lld s without head office, %lld tickets waiting; all at head office %.2f s after it was back\n",
                  static_cast<long long>(outageSeconds), static_cast<long long>(backlog - pushed), Seconds(start));
    }

    n27::PgConnection prices(url);
    const double first = HeadOfficeImport(prices, stores, vxtest::WriteSampleItems(work + "/items.json", 300000, items, [](int) { return 1.25; }));
    const double change = HeadOfficeImport(prices, stores, vxtest::WriteSampleItems(work + "/items.json", 300000, items, [](int) { return 2.50; }));
    std::printf(
        "master data: %d items new at head office on every scale of every store in %.2f s; a price change of all of them in %.2f "
        "s\n",
        items, first, change);

    for (auto& store : stores) {
      store->stop = true;
      store->serving.join();
      store->service.reset();
      store->fleet->Stop();
    }

    // The first store's tickets forwarded again under other store ids: by one client in batches
    // of 500, and by the forwarder from a copy of the store not forwarded yet.
    // RATIO_STORE: a larger store to forward (bench/chain.sh makes one with tickets-store).
    const std::string copy = work + "/ratio.db";
    const char* ratioStore = std::getenv("RATIO_STORE");
    std::filesystem::copy_file(ratioStore != nullptr && *ratioStore != 0 ? ratioStore : stores[0]->database, copy);
    sqlite3* db = nullptr;
    sqlite3_open(copy.c_str(), &db);
    sqlite3_exec(db, "UPDATE forwarding SET position = 0", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    std::vector<n27::ForwardBatch> batches(1);
    int64_t rows = 0;
    {
      const n27::TicketStore source(copy, n27::TicketStore::Access::Read);
      source.VisitTickets({}, [&](const n27::TicketRow& row) {
        if (batches.back().size() == 500) batches.emplace_back();
        batches.back().Add(row);
        ++rows;
      });
    }
    // The client before and after the forwarder, so that neither meets only the smaller table.
    n27::PgConnection client(url);
    const auto insertAll = [&](const std::string& store) {
      const auto began = Clock::now();
      for (const n27::ForwardBatch& batch : batches) n27::ForwardTickets(client, store, batch, 0);
      return Seconds(began);
    };
    double clientSeconds = insertAll("ratio-client-1");
    n27::ChainSection chain{url, {}, 500, 1};
    start = Clock::now();
    {
      n27::TicketForwarder forwarder(copy, "ratio-forwarder", chain,
                                     [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
      while (forwarder.Forwarded() < rows) std::this_thread::sleep_for(5ms);
    }
    const double forwarderSeconds = Seconds(start);
    clientSeconds = (clientSeconds + insertAll("ratio-client-2")) / 2;
    std::printf("ratio: forwarding %lld tickets %.0f/s, one client inserting them %.0f/s: %.2f (goal 0.8 or more)\n",
                static_cast<long long>(rows), static_cast<double>(rows) / forwarderSeconds,
                static_cast<double>(rows) / clientSeconds, clientSeconds / forwarderSeconds);
    std::filesystem::remove_all(work);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "chain-load: %s\n", e.what());
    return 1;
  }
  return 0;
}
