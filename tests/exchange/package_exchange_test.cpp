#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "exchange/bram.h"
#include "exchange/exchange_fixture.h"
#include "vxhost/common.h"
#include "vxhost/objects/core.h"

namespace vxtest {
namespace {

struct FaultCase {
  const char* fault;
  int code;
  const char* message;  // a prefix of the report's message
};

class PackageExchangeTest : public ExchangeTest {
 protected:
  CVXN27_Bram_STD command;
};

// Every misbehaviour of the scale on the third request of a backup: the report, its code
// and counters, and the result.
TEST_F(PackageExchangeTest, FaultsOfTheScaleAreReported) {
  const FaultCase cases[] = {
      {"drop", 7, "Receive Data Error = 1"},         {"delay", 7, "Receive Data Error = 1"},
      {"close", 7, "Receive Data Error = 4"},        {"crc", 7, "Receive Data CRC Error = "},
      {"truncate", 7, "Receive Data Length Error = 18"}, {"2000", 17, "Receive Data Error"},
      {"e000", 18, "Receive Data Error"},            {"b000", 19, "Receive Data Error"},
      {"table", 7, "Receive Data Error = 5: a reply of table 803 to a request of table 802"},
      {"previous", 7, "Receive Data Error = 5: the block at 0x40200 for the read of the block at 0x40400"},
  };
  int request = 0;
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.fault);
    request += 3;  // two good blocks, then the fault
    simulator.InjectFault(request, *n27::ParseFault(c.fault));
    command.Failed(0);
    n27::HostTask backup(command, c.fault, Address());
    ASSERT_EQ(-99999, backup.Run(vxhost::kRead, EControl_Read, "result.xml"));
    request = static_cast<int>(simulator.RequestCount());
    ASSERT_TRUE(backup.LastFailure());
    EXPECT_EQ(c.code, backup.LastFailure()->code);
    EXPECT_EQ(0u, backup.LastFailure()->message.rfind(c.message, 0)) << backup.LastFailure()->message;
    // The blocks before the fault stay in the backup file; no task result is written.
    std::ifstream file(backup.OutputPath("Scale.Bram"), std::ios::binary | std::ios::ate);
    EXPECT_EQ(1024, static_cast<long>(file.tellg()));
    EXPECT_FALSE(COsFile::Exists(backup.OutputPath("result.xml").c_str()));
  }
}

TEST_F(PackageExchangeTest, FailureReportsCarryTheCountersOfTheirKind) {
  std::vector<_SCBEventData> failures;
  auto failed = [&](const _SCBEventData& event) {
    if (event.nEventType == ECallbackType_Failed) failures.push_back(event);
  };
  simulator.InjectFault(1, n27::Fault::DropReply);
  simulator.InjectFault(2, n27::Fault::CorruptCrc);
  simulator.InjectFault(3, n27::Fault::Status4000);
  n27::HostTask task(command, "counters", Address());
  task.OnEvent(failed);
  EXPECT_EQ(-99999, task.Run(vxhost::kRead, EControl_Read, "result.xml"));  // exchange failure, reading
  EXPECT_EQ(-99999, task.Run(vxhost::kRead, EControl_Read, "result.xml"));  // check failure, reading
  CVXObjectDatas input;
  auto* entry = new CVXObjectBram();
  entry->DataFile("image.bin");
  input.Data()->push_back(entry);
  ASSERT_TRUE(input.SerializeToFile(task.InputPath("input.xml").c_str()));
  const std::vector<uint8_t> image(512, 7);
  int64_t written = 0;
  ASSERT_EQ(0, COsFile::Write(task.InputPath("image.bin").c_str(), "wb", image.data(), 512, &written));
  EXPECT_EQ(-99999, task.Run(vxhost::kWrite, EControl_Write, "input.xml"));  // status 0x4000 while writing

  ASSERT_EQ(3u, failures.size());
  auto counters = [](const _SCBEventData& e) { return std::vector<int>{e.nErrorCode, e.nSucceeded, e.nFailed, e.nTotal}; };
  EXPECT_EQ((std::vector<int>{7, 0, 1, 1}), counters(failures[0]));
  EXPECT_EQ((std::vector<int>{7, 0, 1, 1}), counters(failures[1]));  // a check failure counts as failed
  EXPECT_EQ((std::vector<int>{8, 0, 1, 1}), counters(failures[2]));  // Total - Succeeded of the write
  EXPECT_STREQ("Receive Data Error", failures[2].szMessage);
}

TEST_F(PackageExchangeTest, EndOfDataStatusEndsARead) {
  simulator.InjectFault(3, n27::Fault::Status4000);
  n27::HostTask backup(command, "backup", Address());
  ASSERT_EQ(0, backup.Run(vxhost::kRead, EControl_Read, "result.xml"));
  std::ifstream file(backup.OutputPath("Scale.Bram"), std::ios::binary | std::ios::ate);
  EXPECT_EQ(1024, static_cast<long>(file.tellg()));
}

// Sends, reconnects and pauses of the own exchange when the scale never answers.
TEST_F(PackageExchangeTest, TryTimesBoundTheAttempts) {
  struct Case {
    int tryTimes;
    size_t sends;
    int connections;
    std::vector<uint32_t> pauses;
    int code;
    const char* message;
  };
  const Case cases[] = {{0, 0, 0, {}, 9, "Connect Error"},
                        {1, 1, 1, {}, 7, "Receive Data Error = 1"},
                        {3, 3, 3, {1000, 1000}, 7, "Receive Data Error = 1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tryTimes);
    n27::ScaleSimulator silent({"127.0.0.1", 0, n27::PatternMemory(1024), 500});
    for (int request = 1; request <= 3; ++request) silent.InjectFault(request, n27::Fault::DropReply);
    silent.Start();
    pauses.clear();
    CTechnicalSettings::GetInstance()->TryTimes(c.tryTimes);
    n27::HostTask backup(command, "tries", {"127.0.0.1", silent.Port()});
    EXPECT_EQ(-99999, backup.Run(vxhost::kRead, EControl_Read, "result.xml"));
    EXPECT_EQ(c.sends, silent.Requests().size());
    if (c.sends > 0) {
      EXPECT_EQ(c.connections, silent.Connections());  // the first and the reconnects
    }
    EXPECT_EQ(c.pauses, pauses);
    ASSERT_TRUE(backup.LastFailure());
    EXPECT_EQ(c.code, backup.LastFailure()->code);
    EXPECT_EQ(c.message, backup.LastFailure()->message);
  }
}

// A connection that answers from a script, for what a well-behaved simulator never does.
class ScriptedSocket : public CVXSocket {
 public:
  int Connect(const char*, int, int) override { return 0; }
  int SendData(const unsigned char*, int length, int) override {
    ++sends;
    return failSends ? -1 : length;
  }
  int RecvData(unsigned char** reply, int) override {
    *reply = nullptr;
    if (replies.empty()) return -1;
    const std::vector<uint8_t> next = replies.front();
    replies.erase(replies.begin());
    *reply = new unsigned char[next.size()];
    std::memcpy(*reply, next.data(), next.size());
    return static_cast<int>(next.size());
  }
  void ShutDown() override {}
  int ReConnectToScale(CVXWeighnetScale*) override {
    ++reconnects;
    return 0;
  }
  ESocketError GetSocketError() override { return ESocketError_Reset; }
  bool Transmit() override { return transmitted; }

  std::vector<std::vector<uint8_t>> replies;
  bool failSends = false;
  bool transmitted = false;
  int sends = 0;
  int reconnects = 0;
};

constexpr uint32_t kFirstBlockAddress = 0x40000;

// A block reply of the scale announcing count records of the given length; a record long
// enough for it starts with the block's address.
std::vector<uint8_t> BlockReply(int count, int recordLength, uint32_t address = kFirstBlockAddress) {
  std::vector<uint8_t> records(static_cast<size_t>(count * recordLength));
  for (size_t i = 0; i < records.size(); ++i) records[i] = static_cast<uint8_t>(i);
  if (records.size() >= 4) {
    vxframe::PutU16(records, 0, address & 0xFFFF);
    vxframe::PutU16(records, 2, address >> 16);
  }
  unsigned char* package = nullptr;
  int length = 0;
  CVXCommon::GenerateLegacyScalePackage(records.data(), static_cast<int>(records.size()), 1, 5, 802, EControl_Read, &package, &length);
  std::vector<uint8_t> frame(package, package + length);
  delete[] package;
  vxframe::PutU16(frame, vxframe::kOffsetRecordCount, static_cast<uint32_t>(count));
  vxframe::PutU16(frame, vxframe::kOffsetRecordLength, static_cast<uint32_t>(recordLength));
  vxframe::SealCrc(frame);
  return frame;
}

class ScriptedExchangeTest : public PackageExchangeTest {
 protected:
  void SetUp() override {
    PackageExchangeTest::SetUp();
    auto owned = std::make_unique<ScriptedSocket>();
    socket = owned.get();
    task.UseSocket(std::move(owned));
  }
  n27::HostTask task{command, "scripted", Address()};
  ScriptedSocket* socket = nullptr;
};

TEST_F(ScriptedExchangeTest, FailedSendThatMovedBytesIsNotRepeated) {
  CTechnicalSettings::GetInstance()->TryTimes(3);
  socket->failSends = true;
  socket->transmitted = true;
  EXPECT_EQ(-99999, task.Run(vxhost::kRead, EControl_Read, "result.xml"));
  EXPECT_EQ(1, socket->sends);
  EXPECT_EQ(0, socket->reconnects);
  EXPECT_TRUE(pauses.empty());
  EXPECT_EQ(9, task.LastFailure()->code);
  EXPECT_EQ("Send Data Error = 3", task.LastFailure()->message);
}

// A block reply too short for its address, or shorter than it announces, is refused
// before anything is written; a longer record gives only its 512 memory bytes.
TEST_F(ScriptedExchangeTest, BlockRepliesOfOddRecordLengths) {
  for (const auto& [count, recordLength] : {std::pair{1, 2}, {1, 0}, {0, 516}}) {
    SCOPED_TRACE(recordLength);
    socket->replies = {BlockReply(count, recordLength)};
    EXPECT_EQ(-99999, task.Run(vxhost::kRead, EControl_Read, "result.xml"));
    EXPECT_EQ(7, task.LastFailure()->code);
    EXPECT_EQ("Receive Data Length Error = " + std::to_string(recordLength), task.LastFailure()->message);
    EXPECT_FALSE(COsFile::Exists(task.OutputPath("Scale.Bram").c_str()));
  }
  socket->replies = {BlockReply(1, 600), BlockReply(1, 4, kFirstBlockAddress + 512)};
  ASSERT_EQ(0, task.Run(vxhost::kRead, EControl_Read, "result.xml"));
  std::ifstream file(task.OutputPath("Scale.Bram"), std::ios::binary);
  const std::vector<uint8_t> stored{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  ASSERT_EQ(512u, stored.size());
  EXPECT_EQ(4, stored.front());
  EXPECT_EQ(static_cast<uint8_t>(515), stored.back());
}

// A scale that answers a read with another block than the one asked for (here: the first
// block, again and again, never saying "end of data") stops the read at that reply: the
// host's socket refuses it before the plug-in sees it.
TEST_F(ScriptedExchangeTest, BlockOfAnotherAddressStopsTheRead) {
  socket->replies = {BlockReply(1, 516), BlockReply(1, 516), BlockReply(1, 516)};
  EXPECT_EQ(-99999, task.Run("Read", EControl_Read, "result.xml"));
  ASSERT_TRUE(task.LastFailure());
  EXPECT_EQ(7, task.LastFailure()->code);
  EXPECT_EQ("Receive Data Error = 5: the block at 0x40000 for the read of the block at 0x40200", task.LastFailure()->message);
  EXPECT_EQ(2, socket->sends);
  EXPECT_EQ(512u, std::filesystem::file_size(task.OutputPath("Scale.Bram")));
  EXPECT_FALSE(COsFile::Exists(task.OutputPath("result.xml").c_str()));
}

}  // namespace
}  // namespace vxtest
