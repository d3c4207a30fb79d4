// Demo parts that the scale's own commands carry out: the clock set and read back, the
// passwords deleted, the backup memory backed up, restored and read back again.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "n27/demo/demo_session.h"
#include "driver/input.h"
#include "driver/scale_session.h"
#include "n27/subcommands.h"
#include "vxhost/objects/core.h"
#include "vxhost/objects/exchange.h"

namespace n27 {
namespace {

constexpr int kClockSlackSeconds = 5;  // the clock runs on between the set and the read
constexpr const char* kBackupDevice = "DEMO-1";
constexpr const char* kClockSet = "2030-01-02T08:30:00";

std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int64_t Seconds(const _STSystemTime& t) {
  using namespace std::chrono;
  const sys_days day = year(t.wYear) / month(t.wMonth) / std::chrono::day(t.wDay);
  return (day.time_since_epoch() + hours(t.wHour) + minutes(t.wMinute) + seconds(t.wSecond)).count();
}

void SetAndReadClock(DemoSession& session, TableCommand& deviceTime) {
  HostTask clock(*deviceTime, "clock", session.Address());
  TraceTask(clock, session.Trace());
  CVXObjectDeviceTime set;
  const _STSystemTime time = ParseClockTime(kClockSet, "the demo's clock");
  set.AdjustTime(false);
  set.DeviceTime(time);
  RequireSuccess(clock.WriteObjects({&set}, EControl_Write), clock, "clock set", "the clock was not set");
  RequireSuccess(clock.Run("ReadAll", EControl_Read, "DeviceTime.xml"), clock, "clock read", "the clock was not read");
  std::vector<void*> read = clock.Parent().TakeReadObjects();
  bool held = read.size() == 1;
  std::string shown = "no clock record";
  for (void* object : read) {
    const std::unique_ptr<CVXObjectDeviceTime> readTime(static_cast<CVXObjectDeviceTime*>(object));
    const _STSystemTime t = readTime->DeviceTime();
    shown = IsoTime(t);
    held = held && Seconds(t) >= Seconds(time) && Seconds(t) - Seconds(time) <= kClockSlackSeconds;
  }
  session.Check(held, "scale clock set to " + IsoTime(time) + ", read back " + shown);
}

// The store's passwords on the scale, deleted through the password command.
void DeletePasswords(DemoSession& session, TableCommand& passwordCommand) {
  constexpr int kTables[] = {800, 804, 801};
  session.Scale().AddRecord(800, {'1', '2', '3', '0', '0', '0', 0x84, 0xFC});
  session.Scale().AddRecord(804, {'9', '9', '9', '0', '0', '0'});
  session.Scale().AddRecord(801, {0x2A, 0, 0, 0});
  HostTask task(*passwordCommand, "passwords", session.Address());
  TraceTask(task, session.Trace());
  CVXObjectDatas passwords;
  for (int type : {2, 5, 6}) {
    auto* password = new CVXObjectPassword();
    password->Type(static_cast<EPasswordType>(type));
    passwords.Data()->push_back(password);
  }
  const std::string input = task.InputPath("Password.xml");
  if (!passwords.SerializeToFile(input.c_str())) throw InputError("cannot write the task input " + input);
  const int result = task.Run("Delete", EControl_Key, "Password.xml");
  std::remove(input.c_str());
  RequireSuccess(result, task, "passwords delete", std::to_string((*passwordCommand).Succeeded()) + " passwords deleted, the others not");
  size_t left = 0;
  for (int table : kTables) left += session.Scale().Records(table).size();
  session.Check(left == 0, std::to_string((*passwordCommand).Succeeded()) + " passwords deleted; " + std::to_string(left) +
                               " left on the scale");
}

std::vector<uint8_t> Backup(DemoSession& session, CVXCommandExecutor& bram, const std::string& taskName) {
  HostTask backup(bram, taskName, session.Address(), kBackupDevice);
  TraceTask(backup, session.Trace());
  RequireSuccess(backup.Run("Read", EControl_Read, "Bram.xml"), backup, taskName, "the memory was not read to its end");
  return ReadAll(backup.OutputPath(std::string(kBackupDevice) + ".Bram"));
}

}  // namespace

void DemoClockAndPasswords(const DemoContext& context) {
  DemoSession& session = *context.session;
  // The plug-in is loaded before the working folder changes, as --plugin may be relative.
  TableCommand deviceTime("DeviceTime", context.edition);
  TableCommand passwordCommand("Password", context.edition);
  WorkingFolder work(session.Work());
  SetAndReadClock(session, deviceTime);
  DeletePasswords(session, passwordCommand);
}

// The memory is backed up, restored from the backup file, and backed up again: the second
// image must equal the file, as read through the plug-in.
void DemoBackupAndRestore(const DemoContext& context) {
  DemoSession& session = *context.session;
  TableCommand bram("Bram", context.edition);
  WorkingFolder work(session.Work());
  const std::vector<uint8_t> image = Backup(session, *bram, "backup");
  session.Check(image == session.Scale().Memory(), "backup: " + std::to_string(image.size()) + " bytes, equal to the scale's memory");

  HostTask restore(*bram, "restore", session.Address());
  TraceTask(restore, session.Trace());
  CVXObjectDatas input;
  auto* entry = new CVXObjectBram();
  entry->DataFile(PathText(session.Work() / "Data/backup/Output" / (std::string(kBackupDevice) + ".Bram")).c_str());
  input.Data()->push_back(entry);
  if (!input.SerializeToFile(restore.InputPath("Bram.xml").c_str())) throw InputError("cannot write the restore task input");
  RequireSuccess(restore.Run("Write", EControl_Write, "Bram.xml"), restore, "restore",
                 "the restore did not end, so the scale's memory may not hold the file");
  const std::vector<uint8_t> again = Backup(session, *bram, "verify");
  session.Check(again == image, "restore: " + std::to_string(image.size() / 512) +
                                    " blocks and the closing record written; the memory read back equals the file");
}

}  // namespace n27
