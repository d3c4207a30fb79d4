#include "intake/intake.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "driver/errors.h"
#include "driver/input_files.h"
#include "vxhost/common.h"
#include "vxhost/object_json.h"
#include "vxhost/settings.h"

namespace n27 {
namespace {

// The most datagrams one transaction takes: those that queued up while the one before it
// committed, with those of the scales it answered.
constexpr size_t kMaxBatch = 64;
// How often a waiting service looks at the stop flag and shows its status.
constexpr int kWaitMs = 200;
constexpr auto kStatusInterval = std::chrono::seconds(1);
// How long the next batch waits, at most, for the senders the last commit answered.
constexpr auto kGroupWindow = std::chrono::milliseconds(2);
using Clock = std::chrono::steady_clock;

// The number at the front of text up to `end`; false unless all of it is digits in range.
bool WholeNumber(const std::string& text, size_t end, int64_t low, int64_t high, int64_t* value) {
  const auto [stop, error] = std::from_chars(text.data(), text.data() + end, *value);
  return error == std::errc() && stop == text.data() + end && end > 0 && *value >= low && *value <= high;
}

}  // namespace

void AllowList::Add(const std::string& entry) {
  const size_t slash = entry.find('/');
  const std::string address = entry.substr(0, slash);
  Network network{};
  std::string error;
  if (address.empty() || !COsUdpPeer::Resolve(address.c_str(), 0, &network.base, &error))
    throw InputError("--allow " + entry + ": not an address" + (error.empty() ? "" : " (" + error + ")"));
  const int width = network.base.ipv6 ? 128 : 32;
  int64_t prefix = width;
  if (slash != std::string::npos) {
    const std::string bits = entry.substr(slash + 1);
    if (!WholeNumber(bits, bits.size(), 0, width, &prefix))
      throw InputError("--allow " + entry + ": the prefix must be a number from 0 to " + std::to_string(width));
  }
  network.prefix = static_cast<int>(prefix);
  m_networks.push_back(network);
}

bool AllowList::Contains(const Network& network, const COsUdpPeer& sender) {
  if (network.base.ipv6 != sender.ipv6) return false;
  int bits = network.prefix;
  for (size_t i = 0; bits > 0; ++i, bits -= 8) {
    const uint8_t mask = bits >= 8 ? 0xFF : static_cast<uint8_t>(0xFF << (8 - bits));
    if ((network.base.address[i] & mask) != (sender.address[i] & mask)) return false;
  }
  return true;
}

bool AllowList::Allows(const COsUdpPeer& sender) const {
  if (m_networks.empty()) {
    static const Network kLoopback4{{{127}, false, 0}, 8};
    static const Network kLoopback6{{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, true, 0}, 128};
    return Contains(kLoopback4, sender) || Contains(kLoopback6, sender);
  }
  for (const Network& network : m_networks)
    if (Contains(network, sender)) return true;
  return false;
}

ScaleObjects ReadScaleObjects(const std::string& path) {
  const std::string text = ReadInput(path);
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& error) {
    const std::string what = error.what();
    const size_t start = what.find("parse error");
    throw InputError("--scales " + path + ": not JSON, " + (start == std::string::npos ? what : what.substr(start)));
  }
  if (!parsed.is_object()) throw InputError("--scales " + path + ": expected an object of scale objects keyed by \"SCALE\" or \"SCALE@STORE\"");
  ScaleObjects scales;
  for (const auto& [key, value] : parsed.items()) {
    const std::string where = "--scales " + path + ": key \"" + key + "\"";
    const size_t at = key.find('@');
    int64_t scale = 0;
    if (!WholeNumber(key, at == std::string::npos ? key.size() : at, 0, 0xFFFF, &scale))
      throw InputError(where + ": expected SCALE or SCALE@STORE with SCALE a number from 0 to 65535");
    auto object = std::make_unique<CVXObjectScale>();
    std::string error;
    if (!value.is_object()) throw InputError(where + ": not a scale object");
    if (!vxjson::FromJson(value, *object, &error)) throw InputError(where + ": " + error);
    scales[{static_cast<int32_t>(scale), at == std::string::npos ? "" : key.substr(at + 1)}] = std::move(object);
  }
  return scales;
}

nlohmann::ordered_json IntakeCounts::Json() const {
  return {{"datagrams", datagrams}, {"stored", stored}, {"resent", resent}, {"refused", refused},
          {"badTrailer", badTrailer}, {"dropped", dropped}, {"gaps", gaps}, {"failed", failed},
          {"empty", empty},         {"linesLeftOut", linesLeftOut}};
}

void ScaleIntakeCounts::Add(const ScaleIntakeCounts& other) {
  datagrams += other.datagrams;
  stored += other.stored;
  resent += other.resent;
  refused += other.refused;
  gaps += other.gaps;
  lastDatagram = std::max(lastDatagram, other.lastDatagram);
}

void IntakeCounts::Add(const IntakeCounts& other) {
  datagrams += other.datagrams;
  stored += other.stored;
  resent += other.resent;
  refused += other.refused;
  badTrailer += other.badTrailer;
  dropped += other.dropped;
  gaps += other.gaps;
  failed += other.failed;
  empty += other.empty;
  linesLeftOut += other.linesLeftOut;
  for (const auto& [scale, counts] : other.scales) scales[scale].Add(counts);
  commits.Add(other.commits);
}

IntakeService::IntakeService(const Plugin& plugin, IntakeSettings settings, TicketStore* store)
    : m_settings(std::move(settings)), m_store(store), m_host(plugin, m_settings.edition) {
  for (const SenderEdition& sender : m_settings.senderEditions) {
    std::unique_ptr<RealTimeHost>& host = m_editionHosts[sender.edition];
    if (!host) host = std::make_unique<RealTimeHost>(plugin, sender.edition);
    m_senderHosts.push_back({sender.address, host.get()});
  }
}

// Per datagram: the senders' executors are found by address alone, their editions looked up once.
RealTimeHost& IntakeService::HostFor(const COsUdpPeer& sender) {
  for (const auto& [address, host] : m_senderHosts)
    if (address.ipv6 == sender.ipv6 && address.address == sender.address) return *host;
  return m_host;
}

void IntakeService::Refuse(const std::string& sender, RefusalLog::Reason reason, size_t size, const std::string& why) {
  {
    std::lock_guard<std::mutex> lock(m_countsMutex);
    ++(reason == RefusalLog::Reason::BadTrailer ? m_counts.badTrailer : m_counts.refused);
  }
  m_refusals.Refused(sender, reason, size, why, Clock::now());
}

CVXObjectScale* IntakeService::ScaleFor(const RealTimeHost::Identity& identity) {
  const ScaleKey key{identity.scale, identity.store};
  const auto found = m_settings.scales.find(key);
  if (found != m_settings.scales.end()) return found->second.get();
  if (m_settings.scalesGiven) return nullptr;
  // Without a --scales file every scale is an N27 of its number and store with the host's
  // settings; at most one object per scale number and store, so the map stays bounded.
  auto scale = std::make_unique<CVXObjectScale>();
  scale->ScaleTypeNumber(EScaleType_N27);
  scale->DeviceID(std::to_string(identity.scale).c_str());
  if (!identity.store.empty()) scale->LocalStoreID(identity.store.c_str());
  scale->DecimalDigits(CUserSettings::GetInstance()->DecimalDigits());
  return (m_settings.scales[key] = std::move(scale)).get();
}

void IntakeService::Take(const Datagram& datagram, std::vector<Pending>* pending) {
  using Reason = RefusalLog::Reason;
  const COsUdpPeer& sender = datagram.sender;
  const bool allowed = m_settings.allow.Allows(sender);
  {
    std::lock_guard<std::mutex> lock(m_countsMutex);
    ++m_counts.datagrams;
    if (!allowed) ++m_counts.dropped;
  }
  if (!allowed) {
    if (m_settings.verbose) Say("n27 listen: dropped a datagram from " + sender.Text() + " (not on the allow-list)");
    return;
  }
  const std::string ipPoint = sender.Text();
  const size_t size = datagram.bytes.size();
  RealTimeHost& host = HostFor(sender);
  const std::optional<RealTimeHost::Identity> identity = host.Identify(datagram.bytes);
  if (!identity) return Refuse(ipPoint, Reason::Unclaimed, size, "not a real-time packet of a scale (CommunicationData does not claim it)");
  // The plug-in does not read a packet's trailer, so a packet damaged on the way, or changed
  // under its old CRC, would become a ticket and be acknowledged, and the scale would never
  // send the right one. Unanswered, it is sent again.
  if (m_settings.checkTrailer && !vxframe::CrcHolds(datagram.bytes))
    return Refuse(ipPoint, Reason::BadTrailer, size, "its last two bytes are not the CRC of the bytes from its second on (not answered: the scale sends it again)");
  CVXObjectScale* scale = ScaleFor(*identity);
  const std::string scaleName = std::to_string(identity->scale) + (identity->store.empty() ? "" : "@" + identity->store);
  if (scale == nullptr) return Refuse(ipPoint, Reason::UnknownScale, size, "scale " + scaleName + " is not in the --scales file");
  {
    std::lock_guard<std::mutex> lock(m_countsMutex);
    ScaleIntakeCounts& ofScale = m_counts.scales[identity->scale];
    ++ofScale.datagrams;
    ofScale.lastDatagram = std::chrono::system_clock::now();
  }

  RealTimeHost::Exchange exchange = host.Feed(datagram.bytes, *scale, ipPoint);
  if (exchange.result != 0 || !exchange.ticket) {
    // The executor still answers for the packet it refused, as it does for every packet.
    Refuse(ipPoint, Reason::RefusedByPlugin, size, "the plug-in refused the packet of scale " + scaleName + " (result " + std::to_string(exchange.result) + ")");
    {
      std::lock_guard<std::mutex> lock(m_countsMutex);
      ++m_counts.scales[identity->scale].refused;
    }
    pending->push_back({sender, std::move(exchange.reply), nullptr, {}, identity->scale});
    return;
  }
  Pending accepted{sender, std::move(exchange.reply), std::move(exchange.ticket), {}, identity->scale};
  accepted.sale = {identity->scale, identity->store, ipPoint, accepted.ticket.get()};
  if (m_settings.verbose) Say("n27 listen: " + std::to_string(size) + " bytes from " + ipPoint + ", scale " + scaleName);
  pending->push_back(std::move(accepted));
}

std::vector<Sale> IntakeService::Batch::Sales() const {
  std::vector<Sale> sales;
  for (const Pending& entry : pending)
    if (entry.ticket) sales.push_back(entry.sale);
  return sales;
}

void IntakeService::Commit(Batch& batch) {
  const std::vector<Sale> sales = batch.Sales();
  if (sales.empty()) return;
  if (m_store == nullptr) {
    // Without a store every ticket counts as stored at once.
    batch.outcomes.assign(sales.size(), TicketStore::Outcome::Stored);
    return;
  }
  const Clock::time_point start = Clock::now();
  try {
    batch.outcomes = m_store->Store(sales, &batch.gaps);
  } catch (const StoreError& error) {
    batch.failure = error.what();
  }
  std::lock_guard<std::mutex> lock(m_countsMutex);
  m_counts.commits.Add(Clock::now() - start);
}

void IntakeService::Settle(Batch& batch, COsUdpSocket& socket, const std::function<void(const GapEvent&)>& onGap) {
  const auto carriesTicket = [](const Pending& entry) { return entry.ticket != nullptr; };
  std::unique_lock<std::mutex> lock(m_countsMutex);
  if (batch.failure) {
    // Nothing of it is stored, so nothing of it is acknowledged: the scales resend.
    const size_t tickets = static_cast<size_t>(std::count_if(batch.pending.begin(), batch.pending.end(), carriesTicket));
    m_counts.failed += tickets;
    Say("n27 listen: the ticket store failed, " + std::to_string(tickets) + " ticket(s) not acknowledged: " + *batch.failure);
    std::erase_if(batch.pending, carriesTicket);
  }
  // The outcomes are those of the datagrams that carry a ticket, in their order.
  size_t outcome = 0;
  for (const Pending& entry : batch.pending) {
    if (!entry.ticket || outcome >= batch.outcomes.size()) continue;
    ScaleIntakeCounts& ofScale = m_counts.scales[entry.scale];
    switch (batch.outcomes[outcome++]) {
      case TicketStore::Outcome::Stored: ++m_counts.stored, ++ofScale.stored; break;
      case TicketStore::Outcome::StoredAlready: ++m_counts.resent, ++ofScale.resent; break;
      case TicketStore::Outcome::Keyless: ++m_counts.empty; break;
    }
  }
  m_counts.gaps += batch.gaps.size();
  for (const GapEvent& gap : batch.gaps) ++m_counts.scales[gap.scale].gaps;
  lock.unlock();
  for (const GapEvent& gap : batch.gaps) onGap(gap);
  for (const Pending& entry : batch.pending) {
    std::string error;
    if (!socket.Send(entry.reply.data(), entry.reply.size(), entry.sender, &error))
      Say("n27 listen: cannot answer " + entry.sender.Text() + ": " + error);
  }
}

void IntakeService::Serve(COsUdpSocket& socket, const std::atomic<bool>& stop, const std::function<void(const GapEvent&)>& onGap) {
  Batch open;
  Datagram datagram;
  // The senders the last commit answered. Each sends its next packet as soon as it has its
  // reply, so the next batch waits for them, a short window at most, and takes them in with
  // the datagrams that queued up while that commit ran. A lone scale's packet goes at once.
  std::vector<COsUdpPeer> awaited;
  Clock::time_point windowEnd{};
  auto nextStatus = Clock::now() + kStatusInterval;
  for (;;) {
    // Without a store there is no commit to share, so nothing is waited for.
    const bool due = !open.pending.empty() && (m_store == nullptr || awaited.empty() || stop ||
                                               open.pending.size() >= kMaxBatch || Clock::now() >= windowEnd);
    if (due) {
      Commit(open);
      Settle(open, socket, onGap);
      awaited.clear();
      for (const Pending& entry : open.pending) awaited.push_back(entry.sender);
      windowEnd = Clock::now() + kGroupWindow;
      open = {};
    }
    if (stop) {
      m_refusals.Flush();
      std::lock_guard<std::mutex> lock(m_countsMutex);
      m_counts.linesLeftOut = m_log.LeftOut();
      return;
    }
    if (Clock::now() >= nextStatus) {
      m_refusals.Tick(Clock::now());
      {
        std::lock_guard<std::mutex> lock(m_countsMutex);
        m_counts.linesLeftOut = m_log.LeftOut();
      }
      if (m_status) m_status(Counts());
      nextStatus = Clock::now() + kStatusInterval;
    }
    int waitMs = kWaitMs;
    if (!open.pending.empty())
      waitMs = std::max(1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(windowEnd - Clock::now()).count()));
    if (!socket.Receive(&datagram.bytes, &datagram.sender, waitMs)) continue;
    do {
      std::erase(awaited, datagram.sender);
      Take(datagram, &open.pending);
    } while (open.pending.size() < kMaxBatch && socket.Receive(&datagram.bytes, &datagram.sender, 0));
  }
}

}  // namespace n27
