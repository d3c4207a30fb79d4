// The store service's intake in a store of scales of several editions: each scale's pushed
// sales are read by a real-time executor of that scale's own edition, whatever the store's
// edition is, and every ticket is stored once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "driver/output.h"
#include "driver/realtime_host.h"
#include "host/scratch_folder.h"
#include "intake/ticket_store.h"
#include "scale_sim/sales_push.h"
#include "service/store_config.h"
#include "service/store_service.h"
#include "vxhost/object_json.h"
#include "vxhost/udp.h"

namespace vxtest {
namespace {

using namespace std::chrono_literals;

// A scale of the store: where it pushes from (loopback has every 127.x address), what it
// is and the session it pushes.
struct PushingScale {
  const char* address;
  int number;
  const char* edition;
  const char* session;
};
constexpr PushingScale kScales[] = {
    {"127.0.0.2", 21, "standard", "new_protocol.hex"},
    {"127.0.0.3", 22, "Norvale", "norvale_session.hex"},
    {"127.0.0.4", 23, "Brisken", "old_protocol.hex"},
    {"127.0.0.5", 24, "standard", "old_protocol.hex"},
};

bool IsNorvale(const PushingScale& scale) { return std::string(scale.edition) == "Norvale"; }

std::vector<std::vector<uint8_t>> SessionOf(const PushingScale& scale) {
  std::vector<std::vector<uint8_t>> packets;
  for (const n27::PacketLine& line : n27::ReadPackets(std::string(VX_SAMPLES_DIR) + "/rt/" + scale.session))
    packets.push_back(n27::WithScaleWord(line.bytes, static_cast<uint16_t>(scale.number), IsNorvale(scale)));
  return packets;
}

// Every transaction key of a ticket in its JSON form: its own, its lines' and payments'.
void AddKeys(const nlohmann::json& ticket, std::multiset<std::string>* keys) {
  if (ticket.contains("FlowNo")) keys->insert(ticket["FlowNo"].get<std::string>());
  for (const char* list : {"Registration", "Payment"})
    if (ticket.contains(list))
      for (const nlohmann::json& entry : ticket[list]) keys->insert(entry["FlowNo"].get<std::string>());
}

// The keys an executor of the edition makes of the packets for the scale object.
std::multiset<std::string> KeysAs(const std::string& edition, const std::vector<std::vector<uint8_t>>& packets,
                                  const nlohmann::json& object = nlohmann::json::object()) {
  const n27::Plugin plugin(VX_PLUGIN_PATH);
  n27::RealTimeHost host(plugin, edition == "standard" ? "" : edition);
  CVXObjectScale scale;
  EXPECT_TRUE(vxjson::FromJson(object, scale, nullptr));
  std::multiset<std::string> keys;
  for (const std::vector<uint8_t>& packet : packets) {
    const n27::RealTimeHost::Exchange exchange = host.Feed(packet, scale, "127.0.0.1:1");
    if (exchange.ticket) AddKeys(vxjson::ToJson(*exchange.ticket), &keys);
  }
  return keys;
}

// The packets sent one at a time from the scale's address, each again until it is
// acknowledged; false when one never is.
bool Push(const PushingScale& scale, const std::vector<std::vector<uint8_t>>& packets, int intakePort) {
  std::string error;
  const std::unique_ptr<COsUdpSocket> socket = COsUdpSocket::Bind(scale.address, 0, &error);
  COsUdpPeer intake;
  if (!socket || !COsUdpPeer::Resolve("127.0.0.1", intakePort, &intake, &error)) return false;
  std::vector<uint8_t> reply;
  COsUdpPeer from;
  for (const std::vector<uint8_t>& packet : packets) {
    bool acknowledged = false;
    for (int tries = 0; tries < 50 && !acknowledged; ++tries) {
      socket->Send(packet.data(), packet.size(), intake);
      const auto until = std::chrono::steady_clock::now() + 200ms;
      while (!acknowledged && std::chrono::steady_clock::now() < until && socket->Receive(&reply, &from, 50))
        acknowledged = n27::Acknowledges(packet, reply, IsNorvale(scale));
    }
    if (!acknowledged) return false;
  }
  return true;
}

TEST(StoreSales, EachScalesSalesAreReadAsItsOwnEditionsAndStoredOnce) {
#if defined(_WIN32)
  // The scales are told apart by their addresses 127.0.0.2 to .5: under Wine pushes sent from
  // those addresses get no answer.
  GTEST_SKIP() << "senders other than 127.0.0.1 are left to the Linux build";
#endif
  n27::Globals().plugin = VX_PLUGIN_PATH;
  // The test catches the fault it is for: a Norvale session read by the standard executor
  // gives other tickets.
  ASSERT_NE(KeysAs("Norvale", SessionOf(kScales[1])), KeysAs("standard", SessionOf(kScales[1])));

  for (const char* storeEdition : {"standard", "Norvale", "Brisken"}) {
    ScratchFolder folder;
    std::string text = "[store]\nid = \"7\"\nedition = \"" + std::string(storeEdition) + "\"\ndatabase = '" + folder / "store.db" +
                       "'\n[intake]\naddress = \"127.0.0.1:0\"\n";
    // Nothing is imported, so the service has nothing to send the scales and never calls them.
    for (const PushingScale& scale : kScales)
      text += "[[scale]]\nname = \"scale-" + std::to_string(scale.number) + "\"\naddress = \"" + scale.address + ":1\"\nedition = \"" +
              scale.edition + "\"\nDeviceID = \"" + std::to_string(scale.number) + "\"\n";
    std::ofstream(folder / "store.toml") << text;
    const n27::StoreConfig config = n27::ReadStoreConfig(folder / "store.toml");

    std::atomic<bool> stop{false}, reload{false};
    std::vector<std::string> events;
    n27::StoreService service(config, [&events](const std::string& line) { events.push_back(line); });
    std::thread serving([&] { service.Run(stop, reload); });
    std::vector<std::thread> pushers;
    std::vector<int> pushed(std::size(kScales), 0);
    for (size_t k = 0; k < std::size(kScales); ++k)
      pushers.emplace_back([&, k] { pushed[k] = Push(kScales[k], SessionOf(kScales[k]), service.IntakePort()); });
    for (std::thread& pusher : pushers) pusher.join();
    stop = true;
    serving.join();

    const n27::TicketStore tickets(config.store.database, n27::TicketStore::Access::Read);
    for (size_t k = 0; k < std::size(kScales); ++k) {
      const PushingScale& scale = kScales[k];
      EXPECT_TRUE(pushed[k]) << storeEdition << " store: scale " << scale.number;
      std::multiset<std::string> stored;
      for (const n27::TicketStore::StoredTicket& ticket : tickets.Tickets({.scale = scale.number})) AddKeys(ticket.object, &stored);
      EXPECT_EQ(KeysAs(scale.edition, SessionOf(scale), config.scales[k].object), stored) << storeEdition << " store: scale " << scale.number << " (" << scale.edition << ")";
    }
    EXPECT_EQ(0u, service.IntakeTotals()["refused"]) << storeEdition;
    for (const std::string& event : events) EXPECT_EQ(std::string::npos, event.find("share the address")) << event;
  }
}

}  // namespace
}  // namespace vxtest
