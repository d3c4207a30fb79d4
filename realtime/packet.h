// The frame of real-time packets around a transaction record, and the acknowledgement the
// host sends back for each one (layouts in packet_layout.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "frame/coding.h"
#include "realtime/packet_layout.h"

namespace vxn27::rt {

using Header = std::array<uint8_t, kHeaderSize>;

// The protocol version a header carries.
inline uint16_t VersionOf(const Header& header) { return DecodeFixed16(header.data() + kOffsetVersion); }

// Keeps the header of a packet of at least kHeaderSize bytes.
inline void StoreHeader(const uint8_t* packet, Header& header) { std::memcpy(header.data(), packet, kHeaderSize); }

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
