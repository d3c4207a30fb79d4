// The intake service: scales push their sales as UDP datagrams, one packet each; every
// datagram from an admitted sender goes through the plug-in's real-time executor
// ("CommunicationData", "RTProcessData" with the scale's object and the sender as IPPoint,
// "RTGetSendData"), its ticket into the ticket store, and the reply back to the sender
// once the ticket is committed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "driver/duration_histogram.h"
#include "driver/plugin.h"
#include "driver/realtime_host.h"
#include "intake/line_writer.h"
#include "intake/refusal_log.h"
#include "intake/ticket_store.h"
#include "vxhost/udp.h"

namespace n27 {

// The senders taken in: networks written as ADDR[/PREFIX], IPv4 or IPv6.
class AllowList {
 public:
  // Throws InputError naming the entry when it is not an address with a fitting prefix.
  void Add(const std::string& entry);
  // Loopback (127.0.0.0/8 and ::1) when nothing was added.
  bool Allows(const COsUdpPeer& sender) const;

 private:
  struct Network {
    COsUdpPeer base;
    int prefix;
  };
  static bool Contains(const Network& network, const COsUdpPeer& sender);
  std::vector<Network> m_networks;
};

// Scale objects by scale number and store, as "CommunicationData" names them.
using ScaleKey = std::pair<int32_t, std::string>;
using ScaleObjects = std::map<ScaleKey, std::unique_ptr<CVXObjectScale>>;
// A --scales file: a JSON object whose keys are "SCALE" or "SCALE@STORE" and whose values
// are scale objects in their JSON form. Throws InputError naming the file and what in it.
ScaleObjects ReadScaleObjects(const std::string& path);

// What the intake made of one scale's datagrams: those it could tell the scale of.
struct ScaleIntakeCounts {
  uint64_t datagrams = 0;
  uint64_t stored = 0;
  uint64_t resent = 0;
  uint64_t refused = 0;
  uint64_t gaps = 0;
  std::chrono::system_clock::time_point lastDatagram{};  // the epoch: none yet
  void Add(const ScaleIntakeCounts& other);
};

struct IntakeCounts {
  uint64_t datagrams = 0;
  uint64_t stored = 0;    // ticket objects written to the store
  uint64_t resent = 0;    // already stored: acknowledged again, not stored again
  uint64_t refused = 0;   // not identified, not configured or refused by the plug-in
  uint64_t badTrailer = 0;  // claimed, but its last two bytes are not its CRC: not answered
  uint64_t dropped = 0;   // senders off the allow-list
  uint64_t gaps = 0;
  uint64_t failed = 0;    // the store failed: not acknowledged
  uint64_t empty = 0;     // accepted, but nothing with a key in it: acknowledged
  uint64_t linesLeftOut = 0;  // lines for stderr given up while it took none
  std::map<int32_t, ScaleIntakeCounts> scales;  // by scale number
  DurationHistogram commits;                    // the ticket store's commit of a batch
  nlohmann::ordered_json Json() const;          // the totals, as n27 listen prints them
  void Add(const IntakeCounts& other);
};

// The edition of the scale at a sender's address (its port left out, as a scale pushes
// from a port of its choosing).
struct SenderEdition {
  COsUdpPeer address;
  std::string edition;
};

struct IntakeSettings {
  std::string edition;  // of every sender not named in senderEditions
  // Each of these senders' packets go through a real-time executor of its own edition.
  std::vector<SenderEdition> senderEditions;
  bool scalesGiven = false;  // false: every scale is taken in with a default object
  ScaleObjects scales;
  AllowList allow;
  bool verbose = false;  // a line on stderr for every datagram
  // The CRC a scale seals its packet with is checked before the plug-in sees the packet; off
  // for scales that send none.
  bool checkTrailer = true;
  // At most one line per sender and reason of refusal in this time.
  std::chrono::steady_clock::duration refusalLineInterval = std::chrono::seconds(10);
};

class IntakeService {
 public:
  // store null: every accepted ticket is acknowledged without being stored (the
  // benchmark's baseline).
  IntakeService(const Plugin& plugin, IntakeSettings settings, TicketStore* store);

  // Serves datagrams until stop is set; the datagrams in hand are finished first.
  // onGap sees every gap event as it is committed.
  void Serve(COsUdpSocket& socket, const std::atomic<bool>& stop, const std::function<void(const GapEvent&)>& onGap);
  // Called every status interval while serving, with the counts so far.
  void OnStatus(std::function<void(const IntakeCounts&)> status) { m_status = std::move(status); }
  // The counts so far; safe to ask from any thread while it serves.
  IntakeCounts Counts() const {
    std::lock_guard<std::mutex> lock(m_countsMutex);
    return m_counts;
  }

 private:
  struct Datagram {
    std::vector<uint8_t> bytes;
    COsUdpPeer sender;
  };
  // One datagram through the executor; the reply to send, once what it carries is stored.
  struct Pending {
    COsUdpPeer sender;
    std::vector<uint8_t> reply;
    std::unique_ptr<CVXObjectTicket> ticket;  // null: nothing to store
    Sale sale;
    int32_t scale = -1;  // the scale number the packet carried; -1: not known
  };
  // The datagrams of one transaction and what its commit made of them.
  struct Batch {
    std::vector<Pending> pending;
    std::vector<Sale> Sales() const;
    std::vector<TicketStore::Outcome> outcomes;  // one a sale, when committed
    std::vector<GapEvent> gaps;
    std::optional<std::string> failure;  // the store's error: nothing of the batch is stored
  };
  // Stores the batch's sales in one transaction and notes what became of them.
  void Commit(Batch& batch);
  void Take(const Datagram& datagram, std::vector<Pending>* pending);
  // Counts what the commit made of the batch, shows its gaps and answers every datagram of
  // it that may be answered.
  void Settle(Batch& batch, COsUdpSocket& socket, const std::function<void(const GapEvent&)>& onGap);
  CVXObjectScale* ScaleFor(const RealTimeHost::Identity& identity);
  RealTimeHost& HostFor(const COsUdpPeer& sender);
  void Refuse(const std::string& sender, RefusalLog::Reason reason, size_t size, const std::string& why);
  // The lines it writes while serving; they go to stderr without ever holding intake up.
  void Say(std::string line) { m_log.Write(std::move(line)); }

  IntakeSettings m_settings;
  TicketStore* m_store;
  RealTimeHost m_host;
  mutable std::mutex m_countsMutex;  // guards m_counts, which only the serving thread changes
  std::map<std::string, std::unique_ptr<RealTimeHost>> m_editionHosts;  // of senderEditions, by edition
  std::vector<std::pair<COsUdpPeer, RealTimeHost*>> m_senderHosts;       // each of senderEditions' executor
  IntakeCounts m_counts;
  std::function<void(const IntakeCounts&)> m_status;
  LineWriter m_log{stderr, "n27 listen"};
  RefusalLog m_refusals{m_log, m_settings.refusalLineInterval};
};

}  // namespace n27
