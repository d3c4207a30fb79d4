/*
 * Drives the standard real-time executor through its host calls: a packet goes in, a ticket comes
 * out, and the reply is then fetched by a separate call. The executor remembers the last header
 * and the last accepted sub-number and ticket number between calls, so a reply depends on the
 * packets processed before it. Version 356 selects the old protocol, and the parity of the packet
 * length decides where the payload starts. Identification is a separate path that names scale and
 * store from a raw packet.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "realtime/rt_executor.h"
#include "executor_calls.h"
#include "support/hex.h"
#include "transaction_records.h"

namespace {

using vxtest::Hex;
using vxtest::Packet;
using vxtest::Payload;

constexpr uint16_t kNew = 927;
constexpr uint16_t kOld = 356;

using Intake = vxtest::RealTimeCalls<CScaleN27RT>;

TEST(RealTimeExecutor, IdentifiesItself) {
  CScaleN27RT executor;
  EXPECT_STREQ("ScaleN27.CScaleN27RT", executor.Name());
  EXPECT_STREQ("VXScaleN27", executor.Type());
  EXPECT_EQ(36u, std::string(executor.ID()).size());
}

// The length is 15 + 184 + 2 = 201. Bytes 7 to 14 of the reply echo the packet's header, 9f 03
// being version 927 in little-endian order; then follow sub-number 1 (01 00) and ticket 45 (2d
// 00).
TEST_F(Intake, OddPacketHasA15ByteHeaderAndA23ByteReply) {
  const std::vector<uint8_t> packet = Packet(kNew, Payload(184, 1).bytes(), false);
  ASSERT_EQ(201u, packet.size());
  Processed processed = Process(packet);
  ASSERT_EQ(0, processed.result);
  EXPECT_TRUE(processed.handled);
  EXPECT_EQ(45, processed.ticket->TicketNo().GetValueOrDefault());
  EXPECT_EQ(5, scale->ScaleType().GetValueOrDefault());
  EXPECT_EQ(Hex("02 0e 00 01 00 06 00 77 9f 03 aa bb cc dd ee 01 00 2d 00 00 06 4b f5"), Reply());
}

// With the filler the length is 16 + 182 + 2 = 200. The reply has a byte at the same place, but it
// is 00 and not the packet's f0, and it moves the two numbers to bytes 16 to 19.
TEST_F(Intake, EvenPacketSkipsTheFillerAndGetsA24ByteReply) {
  const std::vector<uint8_t> packet = Packet(kNew, Payload(182, 1).bytes(), true);
  ASSERT_EQ(200u, packet.size());
  Processed processed = Process(packet);
  ASSERT_EQ(0, processed.result);
  EXPECT_EQ(1, processed.ticket->SubNo().GetValueOrDefault());
  EXPECT_EQ(45, processed.ticket->TicketNo().GetValueOrDefault());
  EXPECT_EQ(Hex("02 0e 00 01 00 06 00 77 9f 03 aa bb cc dd ee 00 01 00 2d 00 00 06 1c 08"), Reply());
}

TEST_F(Intake, Version356SelectsTheOldProtocol) {
  // An old-protocol ticket record: payment 1 of 2.50 inside the ticket record.
  Processed processed = Process(Packet(kOld, Payload(102, 1).U8(80, 1).I32(18, 250).bytes(), false));
  ASSERT_EQ(0, processed.result);
  ASSERT_EQ(1u, processed.ticket->Payment()->size());
  // The old protocol answers with 0d and 05 where the new one has 0e and 06.
  EXPECT_EQ(Hex("02 0d 00 01 00 05 00 77 64 01 aa bb cc dd ee 01 00 2d 00 00 06 eb d4"), Reply());
  // 102 bytes are too few for the new protocol.
  for (uint16_t version : {927, 0, 357, 0xFFFF}) {
    EXPECT_EQ(-99999, Process(Packet(version, Payload(102, 1).bytes(), false)).result) << version;
    EXPECT_EQ("Receive Data Length Error,Length = 102", executor.LastMessage());
    const std::vector<uint8_t> reply = Reply();
    EXPECT_EQ(Hex("0e 00 01 00 06 00"), std::vector<uint8_t>(reply.begin() + 1, reply.begin() + 7)) << version;
  }
}

TEST_F(Intake, ReplyBeforeAnyPacketEchoesAZeroHeader) {
  EXPECT_EQ(Hex("00 0e 00 01 00 06 00 00 00 00 00 00 00 00 00 00 00 00 00 00 06 50 5f"), Reply());
}

// The scale type and the header are taken before the payload is judged, so both change although
// 108 bytes are refused. The numbers are stored only on success: the reply still carries ticket
// 45, not 99.
TEST_F(Intake, RefusedPayloadStillReplacesTheHeaderButNotTheReplyValue) {
  ASSERT_EQ(0, Process(Packet(kNew, Payload(110, 1).bytes(), false)).result);
  std::vector<uint8_t> refused = Packet(kNew, Payload(108, 1).U16(2, 99).bytes(), false);
  refused[7] = 0x70;
  scale->ScaleType(EScaleType{0});
  EXPECT_EQ(-99999, Process(refused).result);
  EXPECT_EQ(5, scale->ScaleType().GetValueOrDefault());
  const std::vector<uint8_t> reply = Reply();
  EXPECT_EQ(0x70, reply[7]);
  EXPECT_EQ(Hex("01 00 2d 00"), std::vector<uint8_t>(reply.begin() + 15, reply.begin() + 19));
}

TEST_F(Intake, PacketsTooShortForAPayloadAreRefused) {
  const std::vector<uint8_t> good = Packet(kNew, Payload(110, 1).bytes(), false);
  for (size_t length = 0; length <= 17; ++length) {
    scale->ScaleType(nullptr);
    const std::vector<uint8_t> packet(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
    Processed processed = Process(packet);
    EXPECT_EQ(-99999, processed.result) << length;
    EXPECT_TRUE(processed.handled);
    EXPECT_EQ(5, scale->ScaleType().GetValueOrDefault());
    // From 17 bytes on a payload exists, and the protocol refuses it by its own length.
    const size_t refusedLength = length < 17 ? length : length - 17;
    EXPECT_EQ("Receive Data Length Error,Length = " + std::to_string(refusedLength), executor.LastMessage());
    EXPECT_EQ(length % 2 == 0 ? 24u : 23u, Reply().size()) << length;
  }
}

// Whatever bytes arrive, in whatever length, the executor reads none past the packet.
TEST_F(Intake, AnyPacketIsHandledSafely) {
  // The fixed seed repeats the same bytes in each run, so a failure can be reproduced. The step
  // grows with the length: lengths up to 50 are tried one by one, longer ones more sparsely.
  std::mt19937 random(27);
  for (size_t length = 0; length < 3000; length += 1 + length / 50) {
    std::vector<uint8_t> packet(length);
    for (uint8_t& byte : packet) byte = static_cast<uint8_t>(random());
    if (length > 10 && length % 3 == 0) packet[8] = 0x64, packet[9] = 0x01;  // old protocol now and then
    Processed processed = Process(packet);
    EXPECT_TRUE(processed.handled);
    EXPECT_EQ(length % 2 == 0 ? 24u : 23u, Reply().size());
  }
}

TEST_F(Intake, MissingParametersAreRefused) {
  const std::vector<uint8_t> packet = Packet(kNew, Payload(110, 1).bytes(), false);
  uint32_t length = static_cast<uint32_t>(packet.size());
  void* params[] = {const_cast<uint8_t*>(packet.data()), &length, scale.get(), nullptr};
  // A count of 3 leaves out the fourth parameter, while a count of 4 passes it as null. Both are
  // claimed as handled but fail, and the caller deletes the answer.
  for (int count : {3, 4}) {
    _SCBCommonOutData* out = Send(vxhost::kProcessData, params, count);
    EXPECT_TRUE(out->bHandled);
    EXPECT_EQ(-99999, out->nResult);
    EXPECT_EQ(nullptr, out->pOutParam);
    delete out;
  }
  _SCBCommonOutData* out = Send(vxhost::kProcessData, nullptr, 4);
  EXPECT_EQ(-99999, out->nResult);
  delete out;
  out = Send(vxhost::kGetSendData, nullptr, 0);
  EXPECT_TRUE(out->bHandled);
  EXPECT_EQ(-99999, out->nResult);
  delete out;
  // A call the executor doesn't know gets no answer object at all, unlike a known call with bad
  // parameters.
  EXPECT_EQ(nullptr, Send("rtprocessdata", params, 4));  // names are case-sensitive
  EXPECT_EQ(nullptr, Send(vxhost::kRead, params, 4));
  executor.ExecuteCommonData(nullptr, nullptr);
}

class Identification : public Intake {
 protected:
  // A raw packet of length bytes whose scale-and-store word (payload offset 76) is word.
  static std::vector<uint8_t> Raw(size_t length, uint16_t version, uint16_t word) {
    std::vector<uint8_t> bytes(length);
    bytes[0] = 2;
    bytes[8] = static_cast<uint8_t>(version);
    bytes[9] = static_cast<uint8_t>(version >> 8);
    // Payload offset 76 lies behind a 16-byte header in even packets (92) and a 15-byte header in
    // odd ones (91).
    const size_t at = length % 2 == 0 ? 92 : 91;
    if (at + 1 < length) {
      bytes[at] = static_cast<uint8_t>(word);
      bytes[at + 1] = static_cast<uint8_t>(word >> 8);
    }
    return bytes;
  }
};

TEST_F(Identification, NamesScaleAndStore) {
  struct Case {
    int useStore;
    size_t length;
    uint16_t version;
    int32_t scaleNo;
    const char* store;
  };
  // The word 12345 is read in three ways: whole for 0; as 385 * 32 + 25 for 1, giving store 385
  // and scale 25; as 123 * 100 + 45 for 2.
  for (const Case& c : {Case{0, 94, kNew, 12345, ""}, Case{0, 95, kOld, 12345, ""}, Case{1, 94, kNew, 25, "385"},
                        Case{2, 201, kOld, 123, "45"}}) {
    // The guard needs a name: an unnamed temporary would restore the settings before Identify
    // runs.
    vxtest::HostSettings useStore(c.useStore);
    const Answer answer = Identify(Raw(c.length, c.version, 12345));
    EXPECT_TRUE(answer.handled);
    EXPECT_EQ(0, answer.result);
    EXPECT_EQ(5, answer.scaleType);
    EXPECT_EQ(c.scaleNo, answer.scaleNo) << c.useStore << " " << c.length;
    EXPECT_EQ(c.store, answer.store) << c.useStore << " " << c.length;
  }
}

TEST_F(Identification, LeavesStrangePacketsUnclaimed) {
  std::vector<uint8_t> lead3 = Raw(94, kNew, 1);
  lead3[0] = 3;
  for (const std::vector<uint8_t>& bytes : {Raw(93, kNew, 1), lead3, Raw(94, 500, 1), std::vector<uint8_t>()}) {
    const Answer answer = Identify(bytes);
    EXPECT_FALSE(answer.handled) << bytes.size();
    EXPECT_EQ(-99999, answer.result);
  }
  _SCBCommonOutData* out = Send(vxhost::kCommunicationData, nullptr, 0);
  EXPECT_TRUE(out->bHandled);
  EXPECT_EQ(-99999, out->nResult);
  delete out;
  // The struct itself travels in place of the parameter array, so the count is 0. It claims 94
  // bytes but points to none, which must fail without a read.
  _SCBReceivedData noBytes{94, nullptr};
  out = Send(vxhost::kCommunicationData, reinterpret_cast<void**>(&noBytes), 0);
  EXPECT_TRUE(out->bHandled);
  EXPECT_EQ(-99999, out->nResult);
  delete out;
}

}  // namespace
