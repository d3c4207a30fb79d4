// Demo part: the sample sales sessions of both transaction protocols (or of the Norvale
// edition) pushed by a simulated scale over loopback UDP to the intake service, with a
// share of the acknowledgements lost on the way; then what the ticket store holds, checked
// against the sales file: every ticket, line and payment once, nothing lost.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "driver/cancel.h"
#include "driver/input_files.h"
#include "n27/cli.h"
#include "intake/intake.h"
#include "driver/realtime_host.h"
#include "scale_sim/sales_push.h"
#include "n27/subcommands.h"
#include "vxhost/contract.h"
#include "vxhost/object_json.h"
#include "vxhost/os.h"

namespace n27 {
namespace {

// The loss makes the scale resend packets that the service has already handled, which gives the
// duplicate check at the end of PushSession something to catch.
constexpr int kDroppedAcksPercent = 30;
constexpr int kResendMs = 40;
constexpr int kTries = 50;

using Keys = std::multiset<std::string>;

// Puts the ticket's own FlowNo and those of its lines and payments into one bag, so a ticket with
// two lines and one payment adds four keys. A missing list or ticket number is skipped, but an
// entry inside a list must carry a string FlowNo. Keys is a multiset so that a sale stored twice
// stays visible as a second copy.
void AddKeys(const nlohmann::json& ticket, Keys* keys) {
  if (ticket.contains("FlowNo")) keys->insert(ticket["FlowNo"].get<std::string>());
  for (const char* list : {"Registration", "Payment"})
    if (ticket.contains(list))
      for (const nlohmann::json& entry : ticket[list]) keys->insert(entry["FlowNo"].get<std::string>());
}

// What the plug-in makes of the sales file, packet by packet, with the same scale object.
Keys KeysOfTheFile(const Plugin& plugin, const std::string& edition, const std::vector<PacketLine>& packets, const std::string& scaleJson) {
  // One host and one scale object serve the whole file, so whatever they keep from one packet is
  // there for the next.
  RealTimeHost host(plugin, edition);
  std::unique_ptr<CVXObjectScale> scale = ScaleFromJson(scaleJson, "scale.json");
  Keys keys;
  for (const PacketLine& packet : packets) {
    RealTimeHost::Exchange exchange = host.Feed(packet.bytes, *scale, "127.0.0.1:0");
    // A packet without a ticket has no keys to compare, so the check stops here and names the
    // packet's place in the file.
    if (!exchange.ticket) throw InputError(packet.where + ": the executor refused the packet");
    AddKeys(vxjson::ToJson(*exchange.ticket), &keys);
  }
  return keys;
}

// Formats with two decimals, so 12.5 becomes "12.50"; snprintf cuts a text that would not fit the
// buffer.
std::string Amount(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

void NoteStored(const TicketStore::StoredTicket& ticket, const std::string& comment) {
  Note("  " + comment);
  const nlohmann::json& object = ticket.object;
  if (object.contains("FlowNo")) Note("    ticket  " + object["FlowNo"].get<std::string>());
  // The empty default array makes a ticket without this list print no lines instead of throwing.
  for (const nlohmann::json& line : object.value("Registration", nlohmann::json::array()))
    Note("    line    " + line["FlowNo"].get<std::string>() + "  " + line.value("Description", ""));
  for (const nlohmann::json& payment : object.value("Payment", nlohmann::json::array()))
    Note("    payment " + payment["FlowNo"].get<std::string>() + "  " + Amount(payment.value("PaymentValue", 0.0)));
}

// Runs one sample file from end to end: it sets up a service with a temporary store, pushes the
// packets from this thread while a second one serves, then compares the stored keys with those the
// plug-in yields directly. A mismatch is thrown as InputError.
void PushSession(const Plugin& plugin, const DemoContext& context, const char* file) {
  const std::string folder = context.samples + "/rt/";
  // The scale object is kept as text because it is parsed twice: once for the service, which takes
  // ownership of its copy, and once for KeysOfTheFile.
  std::ifstream scaleFile(FilePath(folder + "scale.json"), std::ios::binary);
  const std::string scaleJson((std::istreambuf_iterator<char>(scaleFile)), std::istreambuf_iterator<char>());
  const std::vector<PacketLine> lines = ReadPackets(folder + file);
  std::vector<std::vector<uint8_t>> packets;
  for (const PacketLine& line : lines) packets.push_back(line.bytes);
  const bool norvale = context.edition == vxhost::kEditionNorvale;

  // The service knows the sample scale by its number, with the sample's scale object.
  IntakeSettings settings;
  settings.edition = context.edition;
  settings.scalesGiven = true;
  RealTimeHost identifier(plugin, context.edition);
  // The first packet stands for the whole session: its scale and store numbers form the key under
  // which the scale object is registered, and the scale number is also handed to PushSales.
  const std::optional<RealTimeHost::Identity> identity = identifier.Identify(packets.front());
  if (!identity) throw InputError(folder + file + ": the executor does not claim the first packet");
  settings.scales[{identity->scale, identity->store}] = ScaleFromJson(scaleJson, folder + "scale.json");

  // The fresh GUID gives each run its own database file, so tickets of another run cannot enter
  // the comparison.
  const std::filesystem::path db = std::filesystem::temp_directory_path() / ("n27-demo-" + COsGuid::NewGuid() + ".db");
  // Declared before the store, so it is destroyed after it and the files are removed once the
  // store is gone. The suffixes cover the database and SQLite's two side files, for example x.db,
  // x.db-wal and x.db-shm. The error_code overload keeps the destructor from throwing.
  struct Cleanup {
    std::filesystem::path db;
    ~Cleanup() {
      std::error_code ignored;
      for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::path file = db;
        std::filesystem::remove(file += suffix, ignored);
      }
    }
  } cleanup{db};
  TicketStore store(PathText(db), TicketStore::Access::Write);
  IntakeService service(plugin, std::move(settings), &store);
  std::string error;
  // Port 0 lets the system pick a free port, which the push target below reads back from the
  // socket.
  std::unique_ptr<COsUdpSocket> socket = COsUdpSocket::Bind("127.0.0.1", 0, &error);
  if (!socket) throw InputError("the demo's intake service: " + error);
  std::atomic<bool> stop{false};
  // The thread uses service, socket and stop by reference, so it must be joined before any of them
  // goes out of scope.
  std::thread server([&] { service.Serve(*socket, stop, [](const GapEvent&) {}); });

  PushSettings push;
  COsUdpPeer::Resolve("127.0.0.1", socket->Port(), &push.target, nullptr);
  push.norvale = norvale;
  push.dropAcksPercent = kDroppedAcksPercent;
  push.resendMs = kResendMs;
  push.tries = kTries;
  PushCounts pushed;
  try {
    pushed = PushSales(packets, push, identity->scale);
  } catch (...) {
    // Destroying a thread that is still joinable ends the process, so the server is stopped and
    // joined before the exception travels on.
    stop = true;
    server.join();
    throw;
  }
  // Joining first means that the tickets and counts read below can no longer change.
  stop = true;
  server.join();

  Note(std::string(file) + ": a scale pushed " + std::to_string(pushed.packets) + " packets to the intake service over loopback, " +
       std::to_string(kDroppedAcksPercent) + " % of the acknowledgements lost");
  const std::vector<TicketStore::StoredTicket> stored = store.Tickets({});
  Keys storedKeys;
  size_t lineCount = 0;
  size_t paymentCount = 0;
  for (size_t i = 0; i < stored.size(); ++i) {
    // Comments are matched to tickets by position, for display alone; the check below does not
    // depend on it. The bound covers a store that holds more tickets than the file has packets.
    NoteStored(stored[i], i < lines.size() ? lines[i].comment : "");
    AddKeys(stored[i].object, &storedKeys);
    lineCount += stored[i].object.value("Registration", nlohmann::json::array()).size();
    paymentCount += stored[i].object.value("Payment", nlohmann::json::array()).size();
  }
  const IntakeCounts& counts = service.Counts();
  Note("  acknowledged " + std::to_string(pushed.acknowledged) + " of " + std::to_string(pushed.packets) + " packets; " +
       std::to_string(pushed.lostOnPurpose) + " acknowledgements lost, " + std::to_string(counts.resent) +
       " resends recognised and acknowledged again");
  Note("  stored " + std::to_string(stored.size()) + " tickets with " + std::to_string(lineCount) + " lines and " +
       std::to_string(paymentCount) + " payments");
  const Keys expected = KeysOfTheFile(plugin, context.edition, lines, scaleJson);
  const std::set<std::string> distinct(storedKeys.begin(), storedKeys.end());
  // The three tests catch different failures. An unacknowledged packet fails the first, and a lost
  // or doubled key the second. The third catches a key repeated in the file itself: with A, B, B
  // on both sides the bags are equal, but two distinct keys against three stored ones still fail.
  if (pushed.acknowledged != pushed.packets || storedKeys != expected || distinct.size() != storedKeys.size())
    throw InputError(std::string(file) + ": the ticket store does not hold every sale of the file exactly once");
  Note("  every transaction key of the file stored exactly once: nothing stored twice, nothing lost");
}

}  // namespace

// Each session gets its own service, socket and store, and they share just the loaded plug-in. If
// the first session throws, the second does not run.
void DemoRealTime(const DemoContext& context) {
  Plugin plugin(Plugin::DefaultPath());
  // The Norvale edition speaks its own records, whatever the protocol version.
  if (context.edition == vxhost::kEditionNorvale) {
    PushSession(plugin, context, "norvale_session.hex");
    return;
  }
  PushSession(plugin, context, "new_protocol.hex");
  // Cancellation is checked here between the two sessions, so the message can say exactly which
  // file was finished.
  CancelScope::ThrowIfRequested("new_protocol.hex pushed and checked, old_protocol.hex not pushed");
  PushSession(plugin, context, "old_protocol.hex");
}

}  // namespace n27
