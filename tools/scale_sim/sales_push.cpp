/*
 * Sends packets strictly one after another over a single UDP socket, moving on only when the
 * current one is acknowledged or its tries are used up. Each send opens a waiting window in which
 * replies are read, matched against the packet in flight by Acknowledges, and counted as stray,
 * dropped on purpose or accepted. The packet helpers share one rule for where the record starts,
 * since the scale word and the acknowledged value are both found relative to it.
 */
#include "scale_sim/sales_push.h"

#include <algorithm>
#include <chrono>
#include <random>

#include "scale_sim/scale_state.h"
#include "vxhost/common.h"

namespace n27 {
namespace {

constexpr size_t kScaleWordOffset = 76;  // in the record
constexpr size_t kEchoedFrom = 7;        // header bytes 7 to 14 come back in the reply
// One past the last echoed byte, as std::equal expects.
constexpr size_t kEchoedTo = 15;
constexpr size_t kReplyValueSize = 4;
constexpr size_t kReplyOverhead = 8;     // a reply is the header length + 8 bytes
constexpr size_t kTrailerSize = 2;

using Clock = std::chrono::steady_clock;

}  // namespace

size_t PacketHeaderLength(const std::vector<uint8_t>& packet, bool norvale) {
  return norvale || packet.size() % 2 == 0 ? 16 : 15;
}

uint16_t SalesScaleWord(const std::vector<uint8_t>& packet, bool norvale) {
  return static_cast<uint16_t>(vxframe::GetU16(packet, PacketHeaderLength(packet, norvale) + kScaleWordOffset));
}

std::vector<uint8_t> WithScaleWord(std::vector<uint8_t> packet, uint16_t word, bool norvale) {
  const size_t at = PacketHeaderLength(packet, norvale) + kScaleWordOffset;
  // The trailer is counted too, so the word cannot overlap the CRC: with a 16-byte header the word
  // is at 92 and the packet needs 96 bytes.
  if (packet.size() < at + 2 + kTrailerSize) return packet;
  vxframe::PutU16(packet, at, word);
  vxframe::SealCrc(packet);
  return packet;
}

bool Acknowledges(const std::vector<uint8_t>& packet, const std::vector<uint8_t>& reply, bool norvale) {
  const size_t header = PacketHeaderLength(packet, norvale);
  // The header length comes from the packet, not the reply. These size checks come first because
  // the comparisons below index both buffers without further tests.
  if (reply.size() != header + kReplyOverhead || packet.size() < header + kReplyValueSize) return false;
  if (!vxframe::CrcHolds(reply, vxframe::kAckCrcFrom)) return false;
  if (reply[0] != packet[0]) return false;
  if (!std::equal(packet.begin() + kEchoedFrom, packet.begin() + kEchoedTo, reply.begin() + kEchoedFrom)) return false;
  return std::equal(packet.begin() + static_cast<std::ptrdiff_t>(header),
                    packet.begin() + static_cast<std::ptrdiff_t>(header + kReplyValueSize),
                    reply.begin() + static_cast<std::ptrdiff_t>(header));
}

nlohmann::ordered_json PushCounts::Json() const {
  return {{"scale", scale},     {"port", port},     {"packets", packets},          {"sent", sent},
          {"acknowledged", acknowledged}, {"resent", resent}, {"givenUp", givenUp},
          {"lostOnPurpose", lostOnPurpose}, {"strayReplies", strayReplies}};
}

PushCounts PushSales(const std::vector<std::vector<uint8_t>>& packets, const PushSettings& settings, int scale,
                     std::atomic<uint64_t>* acknowledged) {
  // The wildcard address must be of the target's family; port 0 lets the system choose a free one.
  const char* local = settings.target.ipv6 ? "::" : "0.0.0.0";
  std::string error;
  std::unique_ptr<COsUdpSocket> socket = COsUdpSocket::Bind(local, 0, &error);
  if (!socket) throw SimulatorError("the scale's port: " + error);
  PushCounts counts;
  counts.scale = scale;
  counts.port = socket->Port();
  counts.packets = packets.size();
  // One generator serves the whole run and is drawn from only for valid acknowledgements, so the
  // choice of drops follows their order.
  std::mt19937 random(settings.seed);
  std::uniform_int_distribution<int> percent(0, 99);
  std::vector<uint8_t> reply;
  COsUdpPeer from;
  for (const std::vector<uint8_t>& packet : packets) {
    bool done = false;
    for (int attempt = 0; attempt < settings.tries && !done; ++attempt) {
      if (attempt > 0) ++counts.resent;
      ++counts.sent;
      if (!socket->Send(packet.data(), packet.size(), settings.target, &error)) throw SimulatorError("cannot send to " + settings.target.Text() + ": " + error);
      // Fixed once per send: stray or dropped replies do not lengthen the wait.
      const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(settings.resendMs);
      while (!done) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Whole milliseconds are cut off, so left can be 0 just before the deadline; the loop then
        // goes round until the deadline has really passed.
        if (left <= 0 || !socket->Receive(&reply, &from, static_cast<int>(left))) {
          if (Clock::now() >= deadline) break;
          continue;  // a signal woke the wait
        }
        // A late reply to an earlier send of another packet acknowledges nothing now.
        if (!(from == settings.target) || !Acknowledges(packet, reply, settings.norvale)) {
          ++counts.strayReplies;
          continue;
        }
        // Draws run from 0 to 99, so 0 drops nothing, 25 drops draws 0 to 24, and 100 drops every
        // one. The packet stays unacknowledged and is resent after the deadline while tries
        // remain.
        if (percent(random) < settings.dropAcksPercent) {
          ++counts.lostOnPurpose;
          continue;
        }
        done = true;
      }
    }
    // Also reached with no send at all when tries is 0. Giving up does not end the run; the next
    // packet follows.
    if (!done) {
      ++counts.givenUp;
      continue;
    }
    ++counts.acknowledged;
    if (acknowledged) ++*acknowledged;
  }
  return counts;
}

}  // namespace n27
