#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "exchange/bram.h"
#include "exchange/exchange_fixture.h"
#include "frame/record_io.h"
#include "support/hex.h"
#include "vxhost/objects/core.h"

namespace vxtest {
namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A task input naming the backup file to write back.
void WriteRestoreInput(n27::HostTask& task, const std::string& inputName, const std::string& backupFile) {
  CVXObjectDatas input;
  auto* entry = new CVXObjectBram();
  entry->DataFile(backupFile.c_str());
  input.Data()->push_back(entry);
  ASSERT_TRUE(input.SerializeToFile(task.InputPath(inputName).c_str()));
}

std::string ResultEntry(const std::string& path) {
  CVXObjectDatas result;
  if (!result.DeSerializeFromFile(path.c_str()) || result.Data()->size() != 1) return "<no result>";
  const char* name = result.Data()->front()->DataFile();
  return name ? name : "<null>";
}

class BramTest : public ExchangeTest {
 protected:
  using ExchangeTest::ExchangeTest;
  CVXN27_Bram_STD command;
};

TEST_F(BramTest, BackupAndRestoreRoundTripByteForByte) {
  n27::HostTask backup(command, "backup", Address(), "N27-01");
  Watch(backup);
  ASSERT_EQ(0, backup.Run(vxhost::kRead, EControl_Read, "result.xml"));
  const std::vector<uint8_t> image = ReadFile(backup.OutputPath("N27-01.Bram"));
  EXPECT_EQ(simulator.Memory(), image);
  EXPECT_EQ("N27-01.Bram", ResultEntry(backup.OutputPath("result.xml")));
  // 8 blocks and the reply that ends the read.
  const auto progress = EventsOfType(ECallbackType_Progress);
  ASSERT_EQ(9u, progress.size());
  EXPECT_STREQ("Received Package = 9", progress.back().szMessage);
  EXPECT_EQ(1u, EventsOfType(ECallbackType_Started).size());
  EXPECT_EQ(1u, EventsOfType(ECallbackType_Finished).size());
  EXPECT_EQ(1, command.Succeeded());

  n27::ScaleSimulator fresh({"127.0.0.1", 0, {}, 500});
  fresh.Start();
  n27::HostTask restore(command, "restore", {"127.0.0.1", fresh.Port()});
  WriteRestoreInput(restore, "input.xml", std::filesystem::absolute(backup.OutputPath("N27-01.Bram")).string());
  ASSERT_EQ(0, restore.Run(vxhost::kWrite, EControl_Write, "input.xml"));
  EXPECT_EQ(image, fresh.Memory());
}

TEST_F(BramTest, ThousandByteFileGoesAsTwoBlocksAndTheClosingRecord) {
  n27::HostTask restore(command, "restore", Address());
  Watch(restore);
  std::vector<uint8_t> file(1000);
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i % 251 + 1);
  WriteFile(restore.InputPath("memory.bin"), file);
  WriteRestoreInput(restore, "input.xml", "memory.bin");  // relative: taken from the Input folder
  ASSERT_EQ(0, restore.Run(vxhost::kWrite, EControl_Write, "input.xml"));

  const auto requests = simulator.Requests();
  ASSERT_EQ(3u, requests.size());
  // Record address and the first memory bytes of each package, and the padding of the second.
  EXPECT_EQ("00 00 04 00 01 02", ToHex(requests[0].data() + 16, 6));
  EXPECT_EQ("00 02 04 00 0b 0c", ToHex(requests[1].data() + 16, 6));
  EXPECT_EQ(std::vector<uint8_t>(24, 0), std::vector<uint8_t>(requests[1].begin() + 16 + 4 + 488, requests[1].begin() + 16 + 516));
  EXPECT_EQ("00 fe 03 00 00 00", ToHex(requests[2].data() + 16, 6));
  EXPECT_EQ(std::vector<uint8_t>(512, 0), std::vector<uint8_t>(requests[2].begin() + 20, requests[2].begin() + 532));
  std::vector<int> percents;
  for (const auto& event : EventsOfType(ECallbackType_Progress)) percents.push_back(event.nPercent);
  EXPECT_EQ((std::vector<int>{51, 100, 100}), percents);
  std::vector<uint8_t> expected = file;
  expected.resize(1024, 0);
  EXPECT_EQ(expected, simulator.Memory());
}

// The reply to the closing record is lost, on the same connection or as it hangs up: the
// plug-in sends the closing record again, and the scale answers it again without taking
// its (by then emptied) restore buffer a second time.
TEST_F(BramTest, ResentClosingRecordKeepsTheRestoredMemory) {
  CTechnicalSettings::GetInstance()->TryTimes(2);
  const std::vector<uint8_t> image(1024, 0x5A);
  for (const char* fault : {"drop", "close", "delay"}) {
    SCOPED_TRACE(fault);
    n27::HostTask restore(command, fault, Address());
    WriteFile(restore.InputPath("memory.bin"), image);
    WriteRestoreInput(restore, "input.xml", "memory.bin");
    const int closingRequest = static_cast<int>(simulator.RequestCount()) + 3;  // two blocks, then the closing record
    simulator.InjectFault(closingRequest, *n27::ParseFault(fault));
    ASSERT_EQ(0, restore.Run(vxhost::kWrite, EControl_Write, "input.xml"));
    EXPECT_EQ(closingRequest + 1, static_cast<int>(simulator.RequestCount()));  // the closing record went twice
    EXPECT_EQ(image, simulator.Memory());
  }
}

TEST_F(BramTest, SecondReadIntoTheSameTaskAppends) {
  n27::HostTask backup(command, "backup", Address());
  ASSERT_EQ(0, backup.Run(vxhost::kReadAll, EControl_Read, "result.xml"));
  ASSERT_EQ(0, backup.Run(vxhost::kRead, EControl_Read, "result.xml"));
  std::vector<uint8_t> twice = simulator.Memory();
  twice.insert(twice.end(), twice.begin(), twice.end());
  EXPECT_EQ(twice, ReadFile(backup.OutputPath("Scale.Bram")));
  EXPECT_EQ("Scale.Bram", ResultEntry(backup.OutputPath("result.xml")));
}

TEST_F(BramTest, CancelledReadStopsWithoutAReportOrResult) {
  n27::HostTask backup(command, "backup", Address());
  backup.OnEvent([&](const _SCBEventData& event) {
    events.push_back(event);
    if (EventsOfType(ECallbackType_Progress).size() == 2) command.CancelTask();
  });
  EXPECT_EQ(-99999, backup.Run(vxhost::kRead, EControl_Read, "result.xml"));
  EXPECT_EQ(2u, simulator.Requests().size());
  EXPECT_TRUE(EventsOfType(ECallbackType_Failed).empty());
  EXPECT_FALSE(COsFile::Exists(backup.OutputPath("result.xml").c_str()));
}

// A backup file that cannot be opened (a folder holds its name) or cannot take the bytes
// (a full device) fails the save at the first block: "Save File Error" with code 22 and
// the block counted as failed, no request after it and no task result.
TEST_F(BramTest, BackupFileThatCannotBeWrittenFailsTheSaveAtTheFirstBlock) {
  const std::filesystem::path fullDevice = "/dev/full";
  for (const bool deviceFull : {false, true}) {
    SCOPED_TRACE(deviceFull ? "full device" : "folder in the way");
    if (deviceFull && !std::filesystem::exists(fullDevice)) {
      std::cout << "skipped the full device: this system has no " << fullDevice << "\n";
      continue;
    }
    events.clear();
    command.Failed(0);
    n27::HostTask backup(command, deviceFull ? "full" : "folder", Address());
    Watch(backup);
    const std::filesystem::path image = backup.OutputPath("Scale.Bram");
    if (deviceFull) std::filesystem::create_symlink(fullDevice, image);
    else std::filesystem::create_directory(image);
    const uint64_t requestsBefore = simulator.RequestCount();
    EXPECT_EQ(-99999, backup.Run(vxhost::kRead, EControl_Read, "result.xml"));
    EXPECT_EQ(requestsBefore + 1, simulator.RequestCount());
    const auto failures = EventsOfType(ECallbackType_Failed);
    ASSERT_EQ(1u, failures.size());
    EXPECT_EQ(22, failures[0].nErrorCode);
    EXPECT_STREQ("Save File Error", failures[0].szMessage);
    EXPECT_EQ((std::vector<int>{0, 1, 1}), (std::vector<int>{failures[0].nSucceeded, failures[0].nFailed, failures[0].nTotal}));
    EXPECT_TRUE(EventsOfType(ECallbackType_Progress).empty());
    EXPECT_FALSE(COsFile::Exists(backup.OutputPath("result.xml").c_str()));
  }
}

class LongMemoryTest : public BramTest {
 protected:
  static constexpr size_t kBlocks = n27::ScaleSimulator::kRequestLogSize + 44;
  LongMemoryTest() : BramTest(n27::PatternMemory(kBlocks * 512)) {}
};

// A backup of more blocks than the simulator keeps requests of: the log holds the last
// ones in order, the count goes on, and a fault numbered past the log still lands.
TEST_F(LongMemoryTest, RequestLogKeepsTheLastRequestsAndCountsThemAll) {
  const int failing = static_cast<int>(kBlocks) - 10;
  simulator.InjectFault(failing, n27::Fault::CorruptCrc);
  n27::HostTask backup(command, "backup", Address());
  EXPECT_EQ(-99999, backup.Run(vxhost::kRead, EControl_Read, "result.xml"));
  EXPECT_EQ(static_cast<uint64_t>(failing), simulator.RequestCount());
  EXPECT_EQ(static_cast<size_t>(failing - 1) * 512, ReadFile(backup.OutputPath("Scale.Bram")).size());
  const auto requests = simulator.Requests();
  ASSERT_EQ(n27::ScaleSimulator::kRequestLogSize, requests.size());
  // Each request asks for its block by address, so the log's order shows in the addresses.
  const uint32_t firstLogged = 0x40000 + 512 * static_cast<uint32_t>(failing - static_cast<int>(requests.size()));
  for (size_t i = 0; i < requests.size(); ++i)
    ASSERT_EQ(firstLogged + 512 * i, vxn27::RecordReader(requests[i], requests[i].size()).U32(16)) << i;
}

class EmptyScaleTest : public BramTest {
 protected:
  EmptyScaleTest() : BramTest(std::vector<uint8_t>{}) {}
};

TEST_F(EmptyScaleTest, FirstReplyEndOfDataStoresNothingButNamesTheFile) {
  n27::HostTask backup(command, "backup", Address());
  Watch(backup);
  ASSERT_EQ(0, backup.Run(vxhost::kRead, EControl_Read, "result.xml"));
  const auto progress = EventsOfType(ECallbackType_Progress);
  ASSERT_EQ(1u, progress.size());
  EXPECT_STREQ("Received Package = 1", progress[0].szMessage);
  EXPECT_TRUE(ReadFile(backup.OutputPath("Scale.Bram")).empty());
  EXPECT_EQ("Scale.Bram", ResultEntry(backup.OutputPath("result.xml")));
}

// A device ID that is not a plain file name would place the backup outside the Output folder.
TEST_F(BramTest, DeviceIdThatIsNotAPlainFileNameIsRefused) {
  for (const std::string& deviceId : std::vector<std::string>{"../escape", "a/b", "a\\b", "C:scale", "..", "bad\x01id", std::string(1100, 'x')}) {
    SCOPED_TRACE(deviceId.substr(0, 20));
    events.clear();
    n27::HostTask backup(command, "backup", Address(), deviceId);
    Watch(backup);
    EXPECT_EQ(-99999, backup.Run(vxhost::kRead, EControl_Read, "result.xml"));
    ASSERT_TRUE(backup.LastFailure());
    EXPECT_EQ(22, backup.LastFailure()->code);
    EXPECT_EQ("Save File Error", backup.LastFailure()->message);
  }
  EXPECT_TRUE(simulator.Requests().empty());
  // Nothing was written, so the task left no folder either.
  EXPECT_FALSE(std::filesystem::exists(scratch.Path() / "Data"));
}

// The task folder name comes from the host as the device ID does, and must not lead out of
// the working folder either.
TEST(TaskFilePathTest, TaskNameMustBeOnePlainComponent) {
  for (const char* task : {"../escape", "a/b", "a\\b", "C:task", "..", "bad\x01task", "x/../y"}) {
    SCOPED_TRACE(task);
    EXPECT_FALSE(vxn27::TaskFilePath(task, vxn27::TaskFolderKind::Output, "Scale.Bram"));
    EXPECT_FALSE(vxn27::TaskFilePath(task, vxn27::TaskFolderKind::Input, "Bram.xml"));
  }
  EXPECT_EQ("Data/backup.2024/Output/Scale.Bram", vxn27::TaskFilePath("backup.2024", vxn27::TaskFolderKind::Output, "Scale.Bram"));
}

TEST_F(BramTest, TaskFolderOutsideTheWorkingFolderIsRefusedAsADeviceIdIs) {
  command.TaskFolder("../escape");  // as a host that passes the name on unchecked would set it
  std::vector<_SCBEventData> seen;
  command.AddCallback(CVXEventCallback{ECallbackType_All, "test", [&](const _SCBEventData& event) { seen.push_back(event); }});
  EXPECT_EQ(-99999, command.Read());
  command.RemoveCallback("test", ECallbackType_All);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(22, seen.back().nErrorCode);
  EXPECT_STREQ("Save File Error", seen.back().szMessage);
  EXPECT_TRUE(simulator.Requests().empty());
  EXPECT_FALSE(std::filesystem::exists(scratch.Path().parent_path() / "escape"));
}

}  // namespace
}  // namespace vxtest
