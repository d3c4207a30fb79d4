// The frame of real-time packets around a transaction record, and the acknowledgement the
// host sends back for each one.
//
// Packet: 15-byte header | filler byte when the packet length is even | record | 2 bytes.
// Header: 0 lead byte (2) | 1..6 replaced in the reply | 7 echoed | 8 protocol version (u16)
//         | 10..14 echoed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vxn27::rt {

constexpr size_t kHeaderSize = 15;
constexpr size_t kOffsetVersion = 8;
constexpr size_t kTrailerSize = 2;
constexpr uint8_t kLeadByte = 2;
constexpr uint16_t kOldProtocolVersion = 356;
constexpr uint16_t kNewProtocolVersion = 927;

// Where a raw packet says which scale sent it; "CommunicationData" looks at packets of at
// least kIdentifiedSize bytes.
constexpr size_t kIdentifiedSize = 94;

using Header = std::array<uint8_t, kHeaderSize>;

// The header length of a packet: 16 (with the filler) for even lengths, 15 for odd ones.
constexpr size_t HeaderLengthOf(uint32_t packetLength) { return packetLength % 2 == 0 ? kHeaderSize + 1 : kHeaderSize; }

// The protocol version a header carries.
uint16_t VersionOf(const Header& header);

// What the reply says about the protocol that handled the packet.
struct ReplyKind {
  uint16_t word;     // reply bytes 1 and 2
  uint8_t protocol;  // reply byte 5: 6 new protocol, 5 old protocol
};
constexpr ReplyKind kNewProtocolReply{14, 6};
constexpr ReplyKind kOldProtocolReply{13, 5};

// The acknowledgement of a packet with the given header and header length (15 or 16, as
// HeaderLengthOf gives it): header length + 8 bytes (23 or 24)
// echoing the header, the record's first four bytes (replyValue, as received) and a CRC-16
// of the bytes before it, high byte first. *reply is new[] and passes to the caller.
void BuildReply(const Header& header, size_t headerLength, ReplyKind kind, uint32_t replyValue,
                unsigned char** reply, uint32_t* length);

// Refuses a packet, or a payload, too short for its records: logs the refusal under the
// source's name and returns its text, "Receive Data Length Error,Length = <length>".
std::string RefuseLength(const char* source, uint32_t length);

// The scale-and-store word of a raw packet: the record's word at 76, behind the header.
uint16_t ScaleStoreWordOf(std::span<const uint8_t> packet);

}  // namespace vxn27::rt
