// The host's check that each reply answers the request it sent: of the same table and
// control value, and for a read of the same record index or memory block.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "driver/errors.h"
#include "driver/scale_link.h"
#include "exchange/bram.h"
#include "exchange/device_time.h"
#include "exchange/exchange_fixture.h"
#include "vxhost/common.h"
#include "vxhost/objects/exchange.h"

namespace vxtest {
namespace {

// The two tables stand for two ways of telling which read a reply answers. A reply of table 216
// names its record in the echo field. A reply of table 802 names its block in the first four
// record bytes, and its echo stays 0.
constexpr int kTareTable = 216;
constexpr int kMemoryTable = 802;

// Builds requests as well as replies. The record count is 1 for any bytes at all and 0 for none,
// and the length is the number of bytes. The echo goes in before the CRC is sealed, because a
// change made after sealing could leave the checksum stale.
std::vector<uint8_t> Frame(int control, int table, std::vector<uint8_t> records, uint32_t echo = 0) {
  std::vector<uint8_t> frame = n27::ReplyFrame(control, table, 0, records.empty() ? 0 : 1, static_cast<uint32_t>(records.size()), records);
  vxframe::PutReadEcho(frame, echo);
  vxframe::SealCrc(frame);
  return frame;
}

// Low byte first: 0x40200 becomes 00 02 04 00.
std::vector<uint8_t> Index(uint32_t index) {
  return {static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index >> 16), static_cast<uint8_t>(index >> 24)};
}

TEST(ReplyMismatch, TellsWhichRequestAReplyAnswers) {
  const std::vector<uint8_t> ack = {vxframe::kAck};
  // A whole memory record: the four address bytes of 0x40200, then 512 bytes of 0xAB. Blocks
  // therefore start 0x200 apart, as 0x40000, 0x40200 and 0x40400 do below.
  const std::vector<uint8_t> block = [] {
    std::vector<uint8_t> record = Index(0x40200);
    record.resize(516, 0xAB);
    return record;
  }();
  struct Case {
    const char* what;
    std::vector<uint8_t> request;
    std::vector<uint8_t> reply;
    std::string mismatch;
  };
  // An empty text means the reply is accepted. The echo is compared with the low 24 bits of the
  // index, so echo 5 answers the read of 0x1000005. A record of two bytes cannot hold a block
  // address, so no mismatch is reported for it. A reply with nothing but the address 0x40200 still
  // names that block, and so does not answer the read of 0x40400.
  const Case cases[] = {
      {"acknowledged write", Frame(EControl_Write, kTareTable, {1, 2, 3}), ack, ""},
      {"acknowledged read", Frame(EControl_Read, kTareTable, Index(0)), ack, "an acknowledgement, not a record, to a read"},
      {"another table's end of data", Frame(EControl_Read, kMemoryTable, Index(0x40000)),
       n27::ReplyFrame(EControl_Read, 207, 0x4000, 0, 0, {}), "a reply of table 207 to a request of table 802"},
      {"another control value", Frame(EControl_Key, kTareTable, {1}), Frame(EControl_Write, kTareTable, {}),
       "a reply of control value 1 to a request of control value 3"},
      {"the record asked for", Frame(EControl_Read, kTareTable, Index(7)), Frame(EControl_Read, kTareTable, {1, 2}, 7), ""},
      {"the record before", Frame(EControl_Read, kTareTable, Index(7)), Frame(EControl_Read, kTareTable, {1, 2}, 6),
       "the reply to record 6 for the read of record 7"},
      {"an index past 24 bits", Frame(EControl_Read, kTareTable, Index(0x1000005)), Frame(EControl_Read, kTareTable, {1}, 5), ""},
      {"the block asked for", Frame(EControl_Read, kMemoryTable, Index(0x40200)), Frame(EControl_Read, kMemoryTable, block), ""},
      {"the end after the block asked for", Frame(EControl_Read, kMemoryTable, Index(0x40400)),
       Frame(EControl_Read, kMemoryTable, Index(0x40200)), "the block at 0x40200 for the read of the block at 0x40400"},
      {"a block too short for its address", Frame(EControl_Read, kMemoryTable, Index(0x40000)),
       Frame(EControl_Read, kMemoryTable, {1, 2}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.mismatch, n27::ReplyMismatch(c.request, c.reply));
  }
  // A frame shorter than it announces is the length check's to refuse, whatever it names.
  std::vector<uint8_t> cut = Frame(EControl_Read, 207, block);
  cut.resize(vxframe::kOverhead);
  EXPECT_EQ("", n27::ReplyMismatch(Frame(EControl_Read, kMemoryTable, Index(0x40000)), cut));
}

TEST(CalendarTime, OnlyDatesAndTimesOfTheClock) {
  auto time = [](int year, int month, int day, int hour, int minute, int second) {
    _STSystemTime t;
    t.wYear = static_cast<uint16_t>(year);
    t.wMonth = static_cast<uint16_t>(month);
    t.wDay = static_cast<uint16_t>(day);
    t.wHour = static_cast<uint16_t>(hour);
    t.wMinute = static_cast<uint16_t>(minute);
    t.wSecond = static_cast<uint16_t>(second);
    return t;
  };
  EXPECT_TRUE(n27::IsCalendarTime(time(2024, 2, 29, 23, 59, 59)));
  EXPECT_TRUE(n27::IsCalendarTime(time(2000, 1, 1, 0, 0, 0)));
  // The entries between the first and the last have one field out of range each: 29 February fails
  // in 2023 but passed for 2024 above, April ends at 30, and hours, minutes and seconds stop at
  // 23, 59 and 59. The first entry is the date that the baddate fault sends in the clock test
  // below.
  for (const _STSystemTime& wrong : {time(2000, 0, 99, 77, 88, 99), time(2023, 2, 29, 0, 0, 0), time(2024, 13, 1, 0, 0, 0),
                                     time(2024, 4, 31, 0, 0, 0), time(2024, 1, 0, 0, 0, 0), time(2024, 1, 1, 24, 0, 0),
                                     time(2024, 1, 1, 0, 60, 0), time(2024, 1, 1, 0, 0, 60), time(2004, 0, 0, 0, 0, 1)})
    EXPECT_FALSE(n27::IsCalendarTime(wrong)) << wrong.wYear << "-" << wrong.wMonth << "-" << wrong.wDay;
}

class ClockReplyTest : public ExchangeTest {
 protected:
  void SetUp() override {
    ExchangeTest::SetUp();
    task = std::make_unique<n27::HostTask>(command, "clock", Address());
  }
  int ReadClock() { return task->Run(vxhost::kReadAll, EControl_Read, "clock.xml"); }
  // Declared ahead of the task, which is made from it, so that it is destroyed after the task.
  CVXN27_DeviceTime_STD command;
  std::unique_ptr<n27::HostTask> task;  // made once the simulator listens
};

TEST_F(ClockReplyTest, ReplyOfAnotherTableIsNoClock) {
  // The number picks the request whose reply is spoiled, counted from the first one the simulator
  // gets, resends included. This fault answers with the next table number, here 239 for 238.
  simulator.InjectFault(1, *n27::ParseFault("table"));
  EXPECT_EQ(-99999, ReadClock());
  ASSERT_TRUE(task->LastFailure());
  EXPECT_EQ(7, task->LastFailure()->code);
  EXPECT_EQ("Receive Data Error = 5 (other): a reply of table 239 to a request of table 238", task->LastFailure()->message);
  EXPECT_TRUE(task->Parent().TakeReadObjects().empty());
}

TEST_F(ClockReplyTest, ClockRecordThatIsNoDateIsRefused) {
  // The reply has the right table and control value, so it is refused for its contents, and the
  // message lacks the "= 5" of a mismatched reply.
  simulator.InjectFault(1, *n27::ParseFault("baddate"));
  EXPECT_EQ(-99999, ReadClock());
  ASSERT_TRUE(task->LastFailure());
  EXPECT_EQ(7, task->LastFailure()->code);
  EXPECT_EQ("Receive Data Error: the scale's clock record holds no date (2000-00-99T77:88:99)", task->LastFailure()->message);
  EXPECT_TRUE(task->Parent().TakeReadObjects().empty());
}

// The clock set, then read with the reply of the set: an acknowledgement is no clock.
TEST_F(ClockReplyTest, ReplyToThePreviousRequestIsNoClock) {
  CVXObjectDeviceTime clock;
  clock.AdjustTime(true);
  // The set has to succeed as request 1, so that the read is request 2 and meets the fault.
  ASSERT_EQ(1, task->WriteObjects({&clock}, EControl_Write));
  simulator.InjectFault(2, *n27::ParseFault("previous"));
  EXPECT_EQ(-99999, ReadClock());
  ASSERT_TRUE(task->LastFailure());
  EXPECT_EQ("Receive Data Error = 5 (other): an acknowledgement, not a record, to a read", task->LastFailure()->message);
}

class BackupReplyTest : public ExchangeTest {
 protected:
  CVXN27_Bram_STD command;
};

// Another table's end of data on the read past the memory (4096 bytes: 8 blocks) ends no
// backup: the task fails and writes no result.
TEST_F(BackupReplyTest, AnotherTablesEndOfDataIsNotTheEndOfTheMemory) {
  simulator.InjectFault(9, *n27::ParseFault("table"));
  n27::HostTask backup(command, "backup", Address());
  EXPECT_EQ(-99999, backup.Run(vxhost::kRead, EControl_Read, "result.xml"));
  ASSERT_TRUE(backup.LastFailure());
  EXPECT_EQ("Receive Data Error = 5: a reply of table 803 to a request of table 802", backup.LastFailure()->message);
  // Eight good blocks have arrived by the time the ninth read fails, and they must not leave a
  // file that passes for a whole backup.
  EXPECT_FALSE(COsFile::Exists(backup.OutputPath("result.xml").c_str()));
}

class LinkReplyTest : public ExchangeTest {
 protected:
  LinkReplyTest() : ExchangeTest({}) {}
  void SetUp() override {
    ExchangeTest::SetUp();
    // Keys 1, 2 and 3 stand at indexes 0, 1 and 2, so the first byte of a returned record is its
    // index plus one.
    for (uint8_t key : {1, 2, 3}) simulator.AddRecord(kTareTable, {key, 0, 0, 0, 0, 0, 0, 0});
    link = std::make_unique<n27::ScaleLink>(Address(), trace);
  }
  std::vector<uint8_t> ReadRequest(uint32_t index) { return Frame(EControl_Read, kTareTable, Index(index)); }
  n27::FrameTrace trace{""};
  std::unique_ptr<n27::ScaleLink> link;  // made once the simulator listens
};

// A transfer's read answered with the record of the read before is refused (and read
// again), so that no record is read twice.
TEST_F(LinkReplyTest, ReplyToThePreviousReadIsReadAgain) {
  // Leaves room for one resend: request 2 gets the reply to record 0 and is refused, then request
  // 3 brings record 1 with key 2.
  CTechnicalSettings::GetInstance()->TryTimes(2);
  ASSERT_EQ(1, link->Exchange(ReadRequest(0), "record 0").frame[vxframe::kHeaderSize]);
  simulator.InjectFault(2, *n27::ParseFault("previous"));
  const n27::ScaleReply reply = link->Exchange(ReadRequest(1), "record 1");
  EXPECT_EQ(2, reply.frame[vxframe::kHeaderSize]);
  EXPECT_EQ(1, link->Resends());
  // With a single attempt the refusal surfaces as an error. The fault is set on request 4 because
  // the resend of record 1 took number 3.
  CTechnicalSettings::GetInstance()->TryTimes(1);
  simulator.InjectFault(4, *n27::ParseFault("previous"));
  try {
    link->Exchange(ReadRequest(2), "record 2");
    ADD_FAILURE() << "the reply to record 1 was taken for record 2";
  } catch (const n27::ScaleError& error) {
    EXPECT_EQ(std::string("record 2 was not acknowledged after 1 attempt: the reply to record 1 for the read of record 2"), error.what());
  }
}

// A scale that never ends its table answers past the last record with that record again:
// the read stops there with a report rather than reading for ever.
TEST_F(LinkReplyTest, TableThatNeverEndsStopsTheRead) {
  // These reads use the same link as the one below, since a repeat can only be noticed against the
  // record read before it.
  for (uint32_t index = 0; index < 3; ++index) link->Exchange(ReadRequest(index), "record " + std::to_string(index));
  simulator.InjectFault(4, *n27::ParseFault("endless"));
  try {
    link->Exchange(ReadRequest(3), "record 3");
    ADD_FAILURE() << "record 2 was read twice";
  } catch (const n27::ScaleError& error) {
    EXPECT_EQ(std::string("record 3 was not acknowledged after 1 attempt: the same record as the read of record 2 (a table that does not end)"),
              error.what());
  }
}

}  // namespace
}  // namespace vxtest
