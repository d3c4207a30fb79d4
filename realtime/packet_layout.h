// Byte layouts of the real-time packet's header and of the acknowledgement the host sends
// back for it, with their fields.
//
// Packet: 15-byte header | filler byte when the packet length is even | record | 2 bytes.
// Reply:  the header's 15 bytes, partly replaced | the same filler | 8 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/record_fields.h"
#include "realtime/transaction_layout.h"

namespace vxn27::rt {

constexpr size_t kHeaderSize = 15;
constexpr size_t kOffsetVersion = 8;
constexpr size_t kTrailerSize = 2;
constexpr uint8_t kLeadByte = 2;
constexpr uint16_t kOldProtocolVersion = 356;
constexpr uint16_t kNewProtocolVersion = 927;

// The standard executor reads a packet by the old protocol for version 356 and by the new
// one for every other version.
constexpr bool SelectsOldProtocol(uint16_t version) { return version == kOldProtocolVersion; }

// Where a raw packet says which scale sent it; "CommunicationData" looks at packets of at
// least kIdentifiedSize bytes.
constexpr size_t kIdentifiedSize = 94;

// The header length of a packet: 16 (with the filler) for even lengths, 15 for odd ones.
constexpr size_t HeaderLengthOf(uint32_t packetLength) { return packetLength % 2 == 0 ? kHeaderSize + 1 : kHeaderSize; }

// The reply: the header with bytes 1 to 6 replaced, then after the header length the
// record's first four bytes, a zero, the acknowledgement byte and the CRC.
constexpr size_t kOffsetReplyWord = 1;
constexpr size_t kOffsetReplyMarks = 3;  // 01 00 <protocol> 00
constexpr size_t kOffsetReplyProtocol = kOffsetReplyMarks + 2;  // 5
constexpr size_t kOffsetEchoed = 7;      // header bytes 7 to 14, the version among them
// After the header length: the record's sub-number and ticket number, a zero, 6, the CRC.
constexpr size_t kReplyOffsetAcknowledged = txn::kReplyValueWidth + 1;
constexpr size_t kReplyOffsetCrc = kReplyOffsetAcknowledged + 1;
constexpr size_t kReplyBodySize = kReplyOffsetCrc + 2;  // 8
constexpr uint8_t kAcknowledged = 6;

using F = FieldType;

inline constexpr RecordField kHeaderFields[] = {
    {"Lead", 0, 1, F::U8},
    {"Replaced", 1, kOffsetEchoed - 1, F::Bytes},
    {"Echoed", kOffsetEchoed, kOffsetVersion - kOffsetEchoed, F::Bytes},
    {"Version", kOffsetVersion, 2, F::U16},
    {"Echoed", kOffsetVersion + 2, kHeaderSize - (kOffsetVersion + 2), F::Bytes},
};
static_assert(TilesRecord(kHeaderFields, kHeaderSize));

inline constexpr RecordField kReplyHeaderFields[] = {
    {"Lead", 0, 1, F::U8},
    {"ReplyWord", kOffsetReplyWord, 2, F::U16},
    {"Mark", kOffsetReplyMarks, 1, F::U8},
    {"Reserved", kOffsetReplyMarks + 1, 1, F::Reserved},
    {"Protocol", kOffsetReplyProtocol, 1, F::U8},
    {"Reserved", kOffsetReplyProtocol + 1, kOffsetEchoed - (kOffsetReplyProtocol + 1), F::Reserved},
    {"Echoed", kOffsetEchoed, kHeaderSize - kOffsetEchoed, F::Bytes},
};
static_assert(TilesRecord(kReplyHeaderFields, kHeaderSize));

// Offsets from the header length on.
inline constexpr RecordField kReplyBodyFields[] = {
    {"SubNo", 0, 2, F::U16},
    {"TicketNo", 2, 2, F::U16},
    {"Reserved", txn::kReplyValueWidth, kReplyOffsetAcknowledged - txn::kReplyValueWidth, F::Reserved},
    {"Acknowledged", kReplyOffsetAcknowledged, 1, F::U8},
    {"CRC", kReplyOffsetCrc, 2, F::Bytes},
};
static_assert(TilesRecord(kReplyBodyFields, kReplyBodySize));

}  // namespace vxn27::rt
