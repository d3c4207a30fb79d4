// A scale pushing its sales: each packet goes out as one UDP datagram from the scale's own
// port and is sent again after a time-out until a reply acknowledges it or the tries run
// out, as a scale does. It can lose a share of the replies on purpose, so that the host's
// handling of resends is tried.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vxhost/udp.h"

namespace n27 {

// Where the packet's record starts: 16 bytes in when the packet length is even or the
// edition is Norvale, else 15.
size_t PacketHeaderLength(const std::vector<uint8_t>& packet, bool norvale);
// The packet's scale-and-store word (record offset 76); 0 when it is too short to hold one.
uint16_t SalesScaleWord(const std::vector<uint8_t>& packet, bool norvale);
// The packet with its scale-and-store word (record offset 76) set and the trailing CRC
// sealed again. Packets too short to hold the word are returned as they are.
std::vector<uint8_t> WithScaleWord(std::vector<uint8_t> packet, uint16_t word, bool norvale);
// Whether reply acknowledges packet: its length, its CRC, the echoed header bytes and the
// record's first four bytes (sub-number and ticket number).
bool Acknowledges(const std::vector<uint8_t>& packet, const std::vector<uint8_t>& reply, bool norvale);

struct PushSettings {
  COsUdpPeer target;
  bool norvale = false;
  int dropAcksPercent = 0;  // replies ignored as if lost, chosen by a seeded generator
  int resendMs = 500;
  int tries = 10;           // sends of one packet before it is given up
  uint32_t seed = 1;
};

struct PushCounts {
  int scale = 0;  // the scale-and-store word the packets carried
  int port = 0;   // the scale's own port
  uint64_t packets = 0;
  uint64_t sent = 0;  // datagrams, resends included
  uint64_t acknowledged = 0;
  uint64_t resent = 0;
  uint64_t givenUp = 0;
  uint64_t lostOnPurpose = 0;  // acknowledgements dropped by --drop-acks
  uint64_t strayReplies = 0;     // replies that acknowledge nothing in flight (late or foreign)
  nlohmann::ordered_json Json() const;
};

// Pushes the packets in order, one at a time; throws SimulatorError when it cannot open its
// port. acknowledged, when given, counts up as packets are acknowledged.
PushCounts PushSales(const std::vector<std::vector<uint8_t>>& packets, const PushSettings& settings, int scale,
                     std::atomic<uint64_t>* acknowledged = nullptr);

}  // namespace n27
