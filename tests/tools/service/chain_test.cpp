// A chain of stores against a real PostgreSQL server as head office: tickets forwarded through
// head office outages and crashes and a store's service killed mid-batch, each arriving once
// and as the store holds it; master data imported at head office reaching the scales of the
// stores of its scope and no others; and bad links refused in one line.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "driver/output.h"
#include "driver/realtime_host.h"
#include "host/scratch_folder.h"
#include "intake/ticket_store.h"
#include "scale_sim/fleet.h"
#include "scale_sim/sales_push.h"
#if defined(VX_WITH_CHAIN)
#include "service/head_office.h"
#endif
#include "service/master_import.h"
#include "service/master_store.h"
#include "service/scale_compare.h"
#include "service/store_config.h"
#include "service/store_service.h"
#include "support/n27_run.h"
#include "vxhost/common.h"
#if defined(VX_WITH_CHAIN)
#include "tools/service/pg_server.h"
#include "tools/service/serve_process.h"
#endif

namespace vxtest {
namespace {

using namespace std::chrono_literals;

#if !defined(VX_WITH_CHAIN)
TEST(Chain, NeedsHeadOfficesClient) { GTEST_SKIP() << "this build has no PostgreSQL client: stores are not chained here"; }
#else

// Waits for a condition a service brings about; the bound only keeps a broken one from
// hanging the test.
bool Eventually(const std::function<bool()>& holds, std::chrono::seconds bound = 60s) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < until) {
    if (holds()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return holds();
}

int64_t HeadOfficeCount(const std::string& url, const std::string& store) {
  n27::PgConnection connection(url);
  return connection.Execute("SELECT count(*) FROM tickets WHERE store_id = $1", {store}).Number(0, 0);
}

// A store of `scales` simulated scales, its configuration in its own folder.
struct Store {
  std::string id;
  std::unique_ptr<n27::ScaleFleet> fleet;
  std::string folder;
  std::string config;
  std::string database;
  int intakePort = 0;
};

int FreeUdpPort() {
  std::string error;
  const std::unique_ptr<COsUdpSocket> probe = COsUdpSocket::Bind("127.0.0.1", 0, &error);
  return probe ? probe->Port() : 0;
}

Store MakeStore(const ScratchFolder& scratch, const std::string& id, size_t scales, const std::string& chain) {
  Store store;
  store.id = id;
  n27::FleetOptions options;
  options.scales = scales;
  options.memorySize = 1024;
  store.fleet = std::make_unique<n27::ScaleFleet>(options);
  store.fleet->Start();
  store.folder = scratch / ("store-" + id);
  std::filesystem::create_directories(store.folder);
  store.database = store.folder + "/store.db";
  store.intakePort = FreeUdpPort();
  std::string text = "[store]\nid = \"" + id + "\"\ndatabase = '" + store.database +
                     "'\n[intake]\naddress = \"127.0.0.1:" + std::to_string(store.intakePort) +
                     "\"\nsync = \"normal\"\n[sync]\nretry_base_seconds = 1\nretry_cap_seconds = 2\n" + chain;
  for (size_t k = 0; k < scales; ++k)
    text += "[[scale]]\nname = \"scale-" + std::to_string(k + 1) +
            "\"\naddress = \"127.0.0.1:" + std::to_string(store.fleet->Port(k)) + "\"\nDeviceID = \"" + std::to_string(k + 1) +
            "\"\ntables = [\"Item\"]\n";
  store.config = store.folder + "/store.toml";
  std::ofstream(store.config) << text;
  return store;
}

std::string ChainSection(const std::string& url, const std::string& groups = "", int batch = 500) {
  return "[chain]\ndb = '" + url + "'\ngroups = [" + groups + "]\nbatch = " + std::to_string(batch) + "\npoll_seconds = 1\n";
}

// A scale's sales: the sample session of the new protocol again and again under new ticket
// numbers, with the scale's number in each packet.
std::vector<std::vector<uint8_t> > SalesOfScale(uint16_t scale, int sessions, int firstSession) {
  std::vector<std::vector<uint8_t> > packets;
  const std::vector<n27::PacketLine> session = n27::ReadPackets(std::string(VX_SAMPLES_DIR) + "/rt/new_protocol.hex");
  for (int k = 0; k < sessions; ++k)
    for (const n27::PacketLine& line : session) {
      std::vector<uint8_t> packet = line.bytes;
      vxframe::PutU16(packet, n27::PacketHeaderLength(packet, false) + 2, static_cast<uint16_t>(100 + firstSession + k));
      vxframe::SealCrc(packet);
      packets.push_back(n27::WithScaleWord(std::move(packet), scale, false));
    }
  return packets;
}

// Every scale of every store pushes `sessions` sessions at once; how many packets were not
// acknowledged.
uint64_t PushAll(const std::vector<Store*>& stores, int sessions, int firstSession) {
  std::vector<std::thread> scales;
  std::atomic<uint64_t> unacknowledged{0};
  for (Store* store : stores)
    for (size_t k = 0; k < store->fleet->size(); ++k)
      scales.emplace_back([&, store, k] {
        const std::vector<std::vector<uint8_t> > packets = SalesOfScale(static_cast<uint16_t>(k + 1), sessions, firstSession);
        n27::PushSettings push;
        COsUdpPeer::Resolve("127.0.0.1", store->intakePort, &push.target, nullptr);
        push.resendMs = 100;
        push.tries = 600;  // through a restart of the store's service
        push.seed = static_cast<uint32_t>(k + 1);
        const n27::PushCounts counts = n27::PushSales(packets, push, static_cast<int>(k + 1));
        unacknowledged += counts.packets - counts.acknowledged;
      });
  for (std::thread& scale : scales) scale.join();
  return unacknowledged;
}

TEST(Chain, EveryTicketReachesHeadOfficeOnceThroughOutagesAndKills) {
  REQUIRE_PG_SERVER();
  PgServer& server = PgServer::Get();
  const std::string url = server.NewDatabase();
  ASSERT_EQ(0, RunN27({"hq", "init", "--db", url}).status);
  ScratchFolder scratch;
  std::vector<Store> stores;
  for (const char* id : {"101", "102", "103"}) stores.push_back(MakeStore(scratch, id, 4, ChainSection(url, "", 5)));
  std::vector<Store*> all;
  for (Store& store : stores) all.push_back(&store);
  std::vector<std::unique_ptr<Serve> > serves;
  for (Store& store : stores) serves.push_back(std::make_unique<Serve>(store.config, store.folder + "/serve.log"));

  EXPECT_EQ(0u, PushAll(all, 2, 0));
  // Head office stopped: the sales go on being taken in, and wait.
  server.Stop();
  EXPECT_EQ(0u, PushAll(all, 2, 2));
  const N27Result status = RunN27({"status", "--config", stores[0].config});
  ASSERT_EQ(0, status.status) << status.err;
  const nlohmann::json chain = status.Lines().back();
  EXPECT_EQ("101", chain["store"]);
  EXPECT_GT(chain["unforwarded"].get<int64_t>(), 0) << status.out;
  EXPECT_EQ(std::string::npos, status.out.find("n27-test-only"));
  ASSERT_TRUE(server.Start());

  // Head office killed outright while the backlog drains, and started again.
  std::thread pushing([&] { EXPECT_EQ(0u, PushAll(all, 2, 4)); });
  std::this_thread::sleep_for(300ms);
  server.Kill();
  ASSERT_TRUE(server.Start());
  pushing.join();

  // The second store's service killed while it forwards (batches of five), and started again.
  const int64_t before = HeadOfficeCount(url, "102");
  std::thread more([&] { EXPECT_EQ(0u, PushAll(all, 2, 6)); });
  ASSERT_TRUE(Eventually([&] { return HeadOfficeCount(url, "102") > before; }));
  EXPECT_EQ(-SIGKILL, serves[1]->Stop(SIGKILL));
  serves[1] = std::make_unique<Serve>(stores[1].config, stores[1].folder + "/serve.log");
  more.join();

  for (Store& store : stores) {
    const auto local = [&] { return n27::TicketStore(store.database, n27::TicketStore::Access::Read).Backlog().count; };
    EXPECT_TRUE(Eventually([&] { return local() == 0; })) << store.id << ": " << local() << " not forwarded";
  }
  for (auto& serve : serves) EXPECT_EQ(0, serve->Stop(SIGTERM));
  // Head office holds each store's tickets once each, as the store shows them, byte for byte.
  size_t total = 0;
  for (Store& store : stores) {
    const N27Result own = RunN27({"tickets", "--db", store.database});
    const N27Result central = RunN27({"tickets", "--db", url, "--store", store.id});
    ASSERT_EQ(0, central.status) << central.err;
    EXPECT_EQ(own.out, central.out) << store.id;
    EXPECT_EQ(own.TextLines().size(), static_cast<size_t>(HeadOfficeCount(url, store.id)));
    EXPECT_EQ(RunN27({"tickets", "--db", store.database, "--format", "csv"}).out,
              RunN27({"tickets", "--db", url, "--store", store.id, "--format", "csv"}).out);
    // And the day's figures head office gives of the store are the store's own.
    const std::string day = std::string(
        n27::PgConnection(url).Execute("SELECT min(trade_time)::date::text FROM tickets WHERE store_id = $1", {store.id}).Text(0, 0));
    for (const char* report : {"items", "hours", "scales"}) {
      const N27Result ownReport = RunN27({"report", report, "--db", store.database, "--day", day});
      const N27Result centralReport = RunN27({"report", report, "--db", url, "--store", store.id, "--day", day});
      ASSERT_EQ(0, centralReport.status) << centralReport.err;
      EXPECT_EQ(ownReport.out, centralReport.out) << store.id << " " << report << " " << day;
      if (std::string(report) == "scales") EXPECT_NE(std::string::npos, ownReport.out.find("{\"scale\":")) << "no sales that day: " << day;
    }
    total += own.TextLines().size();
    for (size_t k = 0; k < 4; ++k) store.fleet->Stop();
  }
  EXPECT_GT(total, 12u * 8u);
  EXPECT_EQ(total, RunN27({"tickets", "--db", url}).TextLines().size());
  // The sale's date and time, from its key, for head office's queries.
  EXPECT_EQ(0, n27::PgConnection(url).Execute("SELECT count(*) FROM tickets WHERE trade_time IS NULL").Number(0, 0));
}

// The objects of the store's master data, by key: their JSON forms.
std::map<std::string, nlohmann::json> ItemsOf(const Store& store) {
  std::map<std::string, nlohmann::json> items;
  for (const n27::MasterObject& item : n27::MasterStore(store.database).Objects("Item")) items[item.key] = item.object;
  return items;
}

bool ScalesHoldTheStore(const Store& store) {
  const n27::StoreConfig config = n27::ReadStoreConfig(store.config);
  const n27::MasterStore master(store.database);
  if (master.Objects("Item").empty()) return false;
  for (const n27::ScaleEntry& scale : config.scales)
    for (const n27::TableComparison& table : n27::CompareScale(scale, master, "Item"))
      if (!table.differences.empty()) return false;
  return true;
}

class RunningStore {
 public:
  explicit RunningStore(const Store& store)
      : m_service(n27::ReadStoreConfig(store.config), [this](const std::string& line) { Event(line); }) {
    m_thread = std::thread([this] { m_service.Run(m_stop, m_reload); });
  }
  ~RunningStore() {
    m_stop = true;
    m_thread.join();
  }
  std::vector<std::string> Events() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
  }
  const n27::StoreService& Service() const { return m_service; }

 private:
  void Event(const std::string& line) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(line);
  }
  std::mutex m_mutex;
  std::vector<std::string> m_events;
  n27::StoreService m_service;
  std::atomic<bool> m_stop{false}, m_reload{false};
  std::thread m_thread;
};

std::string ItemsFile(const ScratchFolder& scratch, const std::string& name, const std::map<int, double>& prices) {
  std::ifstream in(std::string(VX_SAMPLES_DIR) + "/items.json");
  nlohmann::json items = nlohmann::json::parse(in);
  nlohmann::json kept = nlohmann::json::array();
  for (nlohmann::json& item : items) {
    const auto price = prices.find(item["PluNo"].get<int>());
    if (prices.empty() || price != prices.end()) {
      if (price != prices.end()) item["ItemPrices"][0]["Price"] = price->second;
      kept.push_back(item);
    }
  }
  std::ofstream(scratch / name) << kept.dump();
  return scratch / name;
}

double PriceOf(const std::map<std::string, nlohmann::json>& items, int plu) {
  for (const auto& [key, item] : items)
    if (item["PluNo"] == plu) return item["ItemPrices"][0]["Price"].get<double>();
  return -1;
}

TEST(Chain, MasterDataFromHeadOfficeReachesTheScalesOfItsScopeOnly) {
  REQUIRE_PG_SERVER();
  n27::Globals().plugin = VX_PLUGIN_PATH;
  const std::string url = PgServer::Get().NewDatabase();
  ASSERT_EQ(0, RunN27({"hq", "init", "--db", url}).status);
  ScratchFolder scratch;
  Store north = MakeStore(scratch, "201", 2, ChainSection(url, "\"north\""));
  Store south = MakeStore(scratch, "202", 2, ChainSection(url, "\"south\""));
  Store late = MakeStore(scratch, "203", 2, ChainSection(url, "\"north\""));

  const N27Result imported = RunN27({"hq", "import", "--db", url, "--table", "Item", ItemsFile(scratch, "items.json", {})});
  ASSERT_EQ(0, imported.status) << imported.err;
  EXPECT_EQ("hq import", imported.Lines().back()["summary"]);
  auto northService = std::make_unique<RunningStore>(north);
  auto southService = std::make_unique<RunningStore>(south);
  ASSERT_TRUE(Eventually([&] { return ItemsOf(north).size() == 38 && ItemsOf(south).size() == 38; }));
  EXPECT_TRUE(Eventually([&] { return ScalesHoldTheStore(north) && ScalesHoldTheStore(south); }));

  // A price for the north's stores alone, and one for every store.
  ASSERT_EQ(0, RunN27({"hq", "import", "--db", url, "--scope", "north", "--table", "Item",
                       ItemsFile(scratch, "north.json", {{1001, 1.11}})})
                   .status);
  ASSERT_EQ(0, RunN27({"hq", "import", "--db", url, "--table", "Item", ItemsFile(scratch, "all.json", {{1002, 2.22}})}).status);
  ASSERT_TRUE(Eventually([&] { return PriceOf(ItemsOf(north), 1001) == 1.11 && PriceOf(ItemsOf(north), 1002) == 2.22; }));
  ASSERT_TRUE(Eventually([&] { return PriceOf(ItemsOf(south), 1002) == 2.22; }));
  EXPECT_NE(1.11, PriceOf(ItemsOf(south), 1001)) << "the north's price reached the south";
  EXPECT_EQ(38u, ItemsOf(south).size());
  EXPECT_TRUE(Eventually([&] { return ScalesHoldTheStore(north) && ScalesHoldTheStore(south); }));

  // The south's store offline while head office changes a price; it catches up once back.
  southService.reset();
  ASSERT_EQ(0, RunN27({"hq", "import", "--db", url, "--table", "Item", ItemsFile(scratch, "later.json", {{1003, 3.33}})}).status);
  southService = std::make_unique<RunningStore>(south);
  auto lateService = std::make_unique<RunningStore>(late);
  ASSERT_TRUE(Eventually([&] { return PriceOf(ItemsOf(south), 1003) == 3.33 && PriceOf(ItemsOf(late), 1003) == 3.33; }));
  EXPECT_EQ(1.11, PriceOf(ItemsOf(late), 1001)) << "a store that joins the north gets the north's price";
  EXPECT_TRUE(Eventually([&] { return ScalesHoldTheStore(south) && ScalesHoldTheStore(late) && ScalesHoldTheStore(north); }));
  for (Store* store : {&north, &south, &late}) store->fleet->Stop();
}

TEST(Chain, BadLinksAreRefusedInOneLineAndNothingIsLostLocally) {
  REQUIRE_PG_SERVER();
  PgServer& server = PgServer::Get();
  const std::string url = server.NewDatabase();
  const std::string socket = "?host=" + server.Folder() + "&port=" + std::to_string(server.Port());
  struct Refusal {
    std::string url;
    std::string says;
  };
  ScratchFolder scratch;
  std::ofstream(scratch / "wrong") << "*:*:*:n27:not-the-password\n";
  std::filesystem::permissions(scratch / "wrong", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const Refusal refusals[] = {
      {"postgresql://n27:secret@/db" + socket, "passfile"},
      {"postgresql://n27@/db" + socket + "&password=secret", "passfile"},
      {"postgresql://n27@/nowhere?host=" + scratch.Path().string() + "&port=1", "head office postgresql://n27@/nowhere"},
      {"postgresql://n27@/postgres" + socket + "&passfile=" + (scratch / "wrong"), "password authentication failed"},
      {"postgresql://n27@/db" + socket + "&bogus=1", "invalid URI query parameter"},
  };
  for (const Refusal& refusal : refusals) {
    const N27Result run = RunN27({"hq", "init", "--db", refusal.url});
    EXPECT_NE(0, run.status) << refusal.url;
    EXPECT_NE(std::string::npos, run.err.find(refusal.says)) << refusal.url << ": " << run.err;
    EXPECT_EQ(std::string::npos, run.err.find("secret")) << run.err;
    EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
  }

  // Tables of a newer version than this build knows are refused, by hq init and by a store.
  const std::string newer = server.NewDatabase();
  const N27Result made = RunN27({"hq", "init", "--db", newer});
  ASSERT_EQ(0, made.status) << made.err;
  ASSERT_EQ(0, RunN27({"hq", "init", "--db", newer}).status) << "init is idempotent";
  n27::PgConnection(newer).Execute("UPDATE schema_version SET version = version + 1");
  const N27Result refused = RunN27({"hq", "init", "--db", newer});
  EXPECT_NE(0, refused.status);
  EXPECT_NE(std::string::npos, refused.err.find("newer version")) << refused.err;

  // Head office's tickets table dropped under a running store: it says why in one line, keeps
  // taking sales in, and keeps them.
  ASSERT_EQ(0, RunN27({"hq", "init", "--db", url}).status);
  n27::Globals().plugin = VX_PLUGIN_PATH;
  Store store = MakeStore(scratch, "301", 1, ChainSection(url));
  {
    RunningStore running(store);
    EXPECT_EQ(0u, PushAll({&store}, 1, 0));
    ASSERT_TRUE(Eventually([&] { return running.Service().ForwardingBacklog()->count == 0; }));
    n27::PgConnection(url).Execute("DROP TABLE tickets");
    EXPECT_EQ(0u, PushAll({&store}, 1, 1));
    const auto dropped = [&] {
      for (const std::string& line : running.Events())
        if (line.find("relation \"tickets\" does not exist") != std::string::npos) return true;
      return false;
    };
    ASSERT_TRUE(Eventually(dropped));
    for (const std::string& line : running.Events()) EXPECT_EQ(std::string::npos, line.find('\n')) << line;
    EXPECT_GT(running.Service().ForwardingBacklog()->count, 0);
  }
  const n27::TicketStore local(store.database, n27::TicketStore::Access::Read);
  EXPECT_EQ(local.Tickets({}).size() / 2, static_cast<size_t>(local.Backlog().count));
  store.fleet->Stop();
}

TEST(Chain, UrlsAreShownWithoutTheirPasswords) {
  const std::pair<const char*, const char*> cases[] = {
      {"postgresql://n27:secret@host/db", "postgresql://n27@host/db"},
      {"postgres://n27:s%40cret@host:5433/db?sslmode=require", "postgres://n27@host:5433/db?sslmode=require"},
      {"postgresql://host/db?password=secret&sslmode=verify-full", "postgresql://host/db?sslmode=verify-full"},
      {"postgresql://host/db?sslmode=disable&password=secret", "postgresql://host/db?sslmode=disable"},
      {"postgresql://n27@host/db?passfile=/etc/n27/pass", "postgresql://n27@host/db?passfile=/etc/n27/pass"},
      {"host=h dbname=d password='se cret' user=u", "host=h dbname=d user=u"},
  };
  for (const auto& [url, shown] : cases) EXPECT_EQ(shown, n27::ShownUrl(url)) << url;
}

#endif

}  // namespace
}  // namespace vxtest
