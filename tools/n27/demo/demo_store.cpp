// Demo part: a store of three simulated scales, one of each edition, kept in step by the
// store service: the samples imported into the store's database, every scale synced and read
// back equal to it, a price change imported and seen on every scale, and a scale's sales
// taken in by the service's intake; then each scale's status as the service recorded it.
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "driver/realtime_host.h"
#include "n27/demo/demo_session.h"
#include "n27/subcommands.h"
#include "scale_sim/fleet.h"
#include "scale_sim/sales_push.h"
#include "service/master_import.h"
#include "service/master_store.h"
#include "service/scale_compare.h"
#include "service/store_service.h"
#include "vxhost/contract.h"
#include "vxhost/udp.h"

namespace n27 {
namespace {

const char* const kEditions[] = {vxhost::kEditionStandard, vxhost::kEditionNorvale, vxhost::kEditionBrisken};
constexpr double kNewPrice = 1.99;

std::string StoreConfigText(const DemoSession& session, const ScaleFleet& fleet) {
  // Literal strings: a Windows path's backslashes are no escapes.
  std::string text = "[store]\nid = \"0042\"\ndatabase = '" + PathText(session.Work() / "store.db") +
                     "'\n[intake]\naddress = \"127.0.0.1:0\"\n";
  for (size_t k = 0; k < fleet.size(); ++k)
    text += "[[scale]]\nname = \"" + std::string(kEditions[k]) + "-1\"\naddress = \"127.0.0.1:" + std::to_string(fleet.Port(k)) +
            "\"\nedition = \"" + kEditions[k] + "\"\nDeviceID = \"" + std::to_string(k + 1) + "\"\n";
  return text;
}

// Whether every scale has acknowledged every change, waiting while the service works; the
// bound only keeps a broken service from holding the demo for ever.
bool InStep(const StoreConfig& config) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (std::chrono::steady_clock::now() < until) {
    bool pending = false;
    {
      const MasterStore store(config.store.database);
      for (const ScaleTables& scale : ScalesOf(config))
        for (const auto& [table, count] : store.Pending(scale)) pending = pending || count > 0;
    }
    if (!pending) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Every scale read back against the store; true when all are equal.
bool ScalesEqualTheStore(DemoSession& session, const StoreConfig& config) {
  const MasterStore store(config.store.database);
  bool equal = true;
  for (const ScaleEntry& scale : config.scales) {
    size_t objects = 0, differences = 0;
    for (const TableComparison& table : CompareScale(scale, store, std::nullopt)) {
      objects += table.equal;
      differences += table.differences.size();
    }
    session.Check(differences == 0, scale.name + " (" + scale.edition + "): " + std::to_string(objects) + " objects read back equal, " +
                                        std::to_string(differences) + " different");
    equal = equal && differences == 0;
  }
  return equal;
}

// The samples' first item at a new price, as a file of one item to import.
std::string PriceChange(const DemoContext& context, const DemoSession& session) {
  std::ifstream in(FilePath(context.samples) / "items.json", std::ios::binary);
  nlohmann::json item = nlohmann::json::parse(in).at(0);
  for (nlohmann::json& price : item["ItemPrices"]) price["Price"] = kNewPrice;
  const std::filesystem::path file = session.Work() / "price-change.json";
  std::ofstream(file, std::ios::binary) << nlohmann::json::array({item}).dump();
  return PathText(file);
}

}  // namespace

void DemoStoreService(const DemoContext& context) {
  DemoSession& session = *context.session;
  FleetOptions options;
  options.scales = std::size(kEditions);
  options.memorySize = 1024;
  ScaleFleet fleet(options);
  fleet.Start();
  const std::filesystem::path configFile = session.Work() / "store.toml";
  std::ofstream(configFile, std::ios::binary) << StoreConfigText(session, fleet);
  const StoreConfig config = ReadStoreConfig(PathText(configFile));

  const ImportReport imported = ImportMasterData(config, {.input = context.samples});
  size_t objects = 0;
  for (const TableImportReport& table : imported.tables) objects += table.objects;
  session.Check(imported.written, "the samples imported: " + std::to_string(objects) + " objects of " +
                                      std::to_string(imported.tables.size()) + " tables, revision " + std::to_string(imported.revision));

  std::atomic<bool> stop{false}, reload{false};
  StoreService service(config, [](const std::string& line) { Note("  " + line); });
  std::thread serving([&] { service.Run(stop, reload); });
  const auto stopServing = [&] {
    stop = true;
    serving.join();
  };
  try {
    session.Check(InStep(config), "every scale synced by the service");
    ScalesEqualTheStore(session, config);

    ImportMasterData(config, {.table = "Item", .input = PriceChange(context, session)});
    session.Check(InStep(config), "a price change imported and synced");
    if (ScalesEqualTheStore(session, config)) Note("  every scale holds the new price " + nlohmann::json(kNewPrice).dump());

    // The standard scale's sales, pushed to the service's intake with its scale number.
    std::vector<std::vector<uint8_t>> packets;
    for (const PacketLine& line : ReadPackets(PathText(FilePath(context.samples) / "rt" / "new_protocol.hex")))
      packets.push_back(WithScaleWord(line.bytes, 1, false));
    PushSettings push;
    COsUdpPeer::Resolve("127.0.0.1", service.IntakePort(), &push.target, nullptr);
    push.resendMs = 40;
    push.tries = 50;
    const PushCounts pushed = PushSales(packets, push, 1);
    session.Check(pushed.acknowledged == packets.size(), "the standard scale's " + std::to_string(packets.size()) +
                                                             " sales packets acknowledged by the service's intake");
  } catch (...) {
    stopServing();
    throw;
  }
  stopServing();
  const nlohmann::ordered_json intake = service.IntakeTotals();
  session.Check(intake["stored"].get<uint64_t>() > 0 && intake["failed"].get<uint64_t>() == 0,
                "the intake stored " + intake["stored"].dump() + " tickets, " + intake["failed"].dump() + " failed");
  const MasterStore store(config.store.database);
  for (const ScaleEntry& scale : config.scales)
    if (const std::optional<ScaleHealth> health = store.Health(scale.name))
      Note("  status " + scale.name + ": " + health->Json().dump());
  fleet.Stop();
}

}  // namespace n27
