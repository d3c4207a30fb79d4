/*
 * Drives the Norvale executor through the same host calls as the standard one and pins down where
 * it differs. The record starts at byte 16 whatever the packet's length, replies have 24 bytes,
 * and the record type at byte 83 of the record picks one of four parsers. The version sets the
 * scale type during processing, but in identification it decides whether a packet is claimed.
 * Header and reply numbers persist between packets, so the order of calls shows in the replies.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "realtime/executor_calls.h"
#include "realtime/transaction_records.h"
#include "realtime_norvale/rt_executor_norvale.h"
#include "support/hex.h"

namespace {

using vxtest::Hex;
using vxtest::Packet;
using vxtest::Payload;

constexpr uint16_t kOld = 356;
constexpr uint16_t kNew = 927;

using Norvale = vxtest::RealTimeCalls<CScaleN27RT_Norvale>;

// A record of the given size behind the 16-byte header, with a 2-byte trailer.
std::vector<uint8_t> NorvalePacket(const Payload& payload, uint16_t version = kOld) {
  return Packet(version, payload.bytes(), true);
}

TEST(NorvaleExecutor, IdentifiesItself) {
  CScaleN27RT_Norvale executor;
  EXPECT_STREQ("ScaleN27.CScaleN27RT_Norvale", executor.Name());
  EXPECT_STREQ("VXScaleN27", executor.Type());
  EXPECT_EQ(36u, std::string(executor.ID()).size());
}

TEST_F(Norvale, RecordStartsBehindTheFillerWhateverThePacketLength) {
  // The two sizes give packets of 159 and 160 bytes, one odd and one even. If parity moved the
  // start, as in the standard executor, the fields of the odd one would be read one byte off.
  for (size_t recordSize : {141u, 142u}) {
    const std::vector<uint8_t> packet = NorvalePacket(Payload(recordSize, 1).I32(4, 1000));
    ASSERT_EQ(recordSize + 18, packet.size());
    Processed processed = Process(packet);
    ASSERT_EQ(0, processed.result) << recordSize;
    EXPECT_TRUE(processed.handled);
    EXPECT_EQ(1, processed.ticket->SubNo().GetValueOrDefault());
    EXPECT_EQ(45, processed.ticket->TicketNo().GetValueOrDefault());
    EXPECT_DOUBLE_EQ(10.0, processed.ticket->Amount());
    // Version 356 is echoed as 64 01, yet the reply keeps 0e and 06; the standard executor answers
    // that version with 0d and 05.
    EXPECT_EQ(Hex("02 0e 00 01 00 06 00 77 64 01 aa bb cc dd ee 00 01 00 2d 00 00 06 d7 ff"), Reply()) << recordSize;
  }
}

TEST_F(Norvale, ReplyBeforeAnyPacketEchoesAZeroHeader) {
  EXPECT_EQ(Hex("00 0e 00 01 00 06 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 06 cf 95"), Reply());
}

// Below 15 bytes nothing changes; from 15 bytes on the scale type and the header are taken
// even though the record is refused; the reply keeps the last good record's numbers.
TEST_F(Norvale, ShortPacketsAreRefusedByTheirWholeLength) {
  // This accepted record leaves sub-number 7 and ticket 99 behind, which the refused packets below
  // must not replace.
  ASSERT_EQ(0, Process(NorvalePacket(Payload(140, 1).U16(0, 7).U16(2, 99))).result);
  std::vector<uint8_t> next = NorvalePacket(Payload(140, 1));
  next[7] = 0x70;
  struct Case {
    size_t length;
    bool takesHeader;
  };
  // The cases must run from short to long: once 15 bytes have replaced the header, byte 7 of the
  // reply stays 0x70 and the shorter cases would fail.
  for (const Case& c : {Case{0, false}, Case{10, false}, Case{14, false}, Case{15, true}, Case{100, true},
                        Case{157, true}}) {
    scale->ScaleType(nullptr);
    Processed processed = Process(std::vector<uint8_t>(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(c.length)));
    EXPECT_EQ(-99999, processed.result) << c.length;
    EXPECT_TRUE(processed.handled);
    EXPECT_EQ(nullptr, processed.ticket);
    EXPECT_EQ("Receive Data Length Error,Length = " + std::to_string(c.length), executor.LastMessage());
    EXPECT_EQ(c.takesHeader, scale->ScaleType().HasValue()) << c.length;
    const std::vector<uint8_t> reply = Reply();
    ASSERT_EQ(24u, reply.size());
    EXPECT_EQ(c.takesHeader ? 0x70 : 0x77, reply[7]) << c.length;
    EXPECT_EQ(Hex("07 00 63 00"), std::vector<uint8_t>(reply.begin() + 16, reply.begin() + 20)) << c.length;
  }
  // The smallest accepted packet is 16 + 140 + 2 = 158 bytes.
  EXPECT_EQ(0, Process(std::vector<uint8_t>(next.begin(), next.begin() + 158)).result);
}

TEST_F(Norvale, ScaleTypeComesFromThePacketAndTheVersionChoosesNothingElse) {
  struct Case {
    uint16_t version;
    int scaleType;
    const char* model;
  };
  // Version 500 yields scale type 14, named Unknown, and the record is still parsed.
  for (const Case& c : {Case{kOld, 5, "n27"}, Case{kNew, 5, "n27"}, Case{500, 14, "Unknown"}}) {
    Processed processed = Process(NorvalePacket(Payload(140, 1).I32(4, 250), c.version));
    ASSERT_EQ(0, processed.result) << c.version;
    EXPECT_EQ(c.scaleType, scale->ScaleType().GetValueOrDefault());
    EXPECT_STREQ(c.model, processed.ticket->ScaleType());
    EXPECT_DOUBLE_EQ(2.5, processed.ticket->Amount());
    EXPECT_EQ(24u, Reply().size());
  }
}

// Which parser made the ticket, by what each one leaves in it.
std::string ParserOf(CVXObjectTicket& ticket) {
  // The order of the checks matters. The total marks the ticket parser before lines and payments
  // are looked at, and the empty list must be ruled out before front() is called, which is
  // undefined on an empty vector. Of the two payment parsers, one sets BizDiscount and the other
  // doesn't.
  if (ticket.TotalSum().HasValue()) return "ticket";
  if (ticket.Registration()->size() == 1) return "line";
  if (ticket.Payment()->empty()) return "none";
  return ticket.Payment()->front()->BizDiscount().HasValue() ? "payment" : "mask";
}

TEST_F(Norvale, RecordTypeChoosesTheParser) {
  struct Case {
    uint8_t recordType;
    const char* parser;
  };
  for (const Case& c : {Case{1, "ticket"}, Case{20, "ticket"}, Case{51, "ticket"}, Case{53, "ticket"},
                        Case{255, "ticket"}, Case{0, "line"}, Case{7, "line"}, Case{9, "line"}, Case{12, "line"},
                        Case{21, "line"}, Case{50, "line"}, Case{52, "line"}, Case{5, "mask"},
                        Case{6, "payment"}}) {
    // Something for every parser to find: amount or mask bit 0, slot 1's method 'A'.
    Processed processed = Process(NorvalePacket(Payload(140, c.recordType).U32(4, 1).U8(25, 'A')));
    ASSERT_EQ(0, processed.result) << int{c.recordType};
    EXPECT_EQ(c.parser, ParserOf(*processed.ticket)) << int{c.recordType};
  }
}

// Whatever bytes arrive, in whatever length, nothing is read past the packet.
TEST_F(Norvale, AnyPacketIsHandledSafely) {
  std::mt19937 random(27);
  for (size_t length = 0; length < 3000; length += 1 + length / 50) {
    std::vector<uint8_t> packet(length);
    for (uint8_t& byte : packet) byte = static_cast<uint8_t>(random());
    // Byte 99 of the packet is the record type. Multiples of 8 get type 5, and other lengths use
    // their own low byte, so the type varies with the length.
    if (length > 99) packet[16 + 83] = static_cast<uint8_t>(length % 8 == 0 ? 5 : length);  // every parser
    Processed processed = Process(packet);
    EXPECT_TRUE(processed.handled);
    // The length alone decides acceptance here, so even random content from 158 bytes on must give
    // result 0.
    EXPECT_EQ(length < 158 ? -99999 : 0, processed.result) << length;
    EXPECT_EQ(24u, Reply().size());
  }
}

// A raw packet of length bytes with the scale number word at byte 92.
std::vector<uint8_t> Raw(size_t length, uint16_t version, uint16_t word) {
  std::vector<uint8_t> bytes(length);
  bytes[0] = 2;
  bytes[8] = static_cast<uint8_t>(version);
  bytes[9] = static_cast<uint8_t>(version >> 8);
  // Shorter packets have no room for the word at 92 and 93 and stay zero there.
  if (length >= 94) {
    bytes[92] = static_cast<uint8_t>(word);
    bytes[93] = static_cast<uint8_t>(word >> 8);
  }
  return bytes;
}

// Lengths 95 and 201 are odd, yet the word is still read at 92; the standard executor would read
// it at 91. The store stays empty because the word is never split.
TEST_F(Norvale, IdentifiesScalesByTheWholeWordAt92WhateverUseStoreSays) {
  const std::vector<uint8_t> raw = Raw(94, kOld, 300);
  ASSERT_EQ(Hex("2c 01"), std::vector<uint8_t>(raw.begin() + 92, raw.end()));
  for (int useStore : {0, 1, 2}) {
    vxtest::HostSettings settings(useStore);
    for (size_t length : {94u, 95u, 201u}) {
      const Answer answer = Identify(Raw(length, kOld, 300));
      EXPECT_TRUE(answer.handled);
      EXPECT_EQ(0, answer.result);
      EXPECT_EQ(5, answer.scaleType);
      EXPECT_EQ(300, answer.scaleNo) << useStore << " " << length;
      EXPECT_EQ("", answer.store);
    }
  }
}

TEST_F(Norvale, LeavesOtherPacketsUnclaimed) {
  std::vector<uint8_t> lead3 = Raw(94, kOld, 1);
  lead3[0] = 3;
  // Version 927, which the standard executor claims, is left alone here, as are 93 bytes, a lead
  // byte of 3 and an empty packet.
  for (const std::vector<uint8_t>& bytes : {Raw(94, kNew, 1), Raw(93, kOld, 1), lead3, std::vector<uint8_t>()}) {
    const Answer answer = Identify(bytes);
    EXPECT_FALSE(answer.handled) << bytes.size();
  }
  // Without any received data the call counts as handled but failed, which differs from a packet
  // left unclaimed.
  _SCBCommonOutData* out = Send(vxhost::kCommunicationData, nullptr, 0);
  EXPECT_TRUE(out->bHandled);
  EXPECT_EQ(-99999, out->nResult);
  delete out;
}

}  // namespace
