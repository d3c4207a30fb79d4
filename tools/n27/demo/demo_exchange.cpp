// Demo parts that the scale's own commands carry out: the clock set and read back, the
// passwords deleted, the backup memory backed up, restored and read back again.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "n27/demo/demo_session.h"
#include "driver/scale_session.h"
#include "n27/exchange_flows.h"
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
  HostTask clock(*deviceTime, kClockTask, session.Address());
  TraceTask(clock, session.Trace());
  const _STSystemTime time = ParseClockTime(kClockSet, "the demo's clock");
  SetClock(clock, time);
  const ClockReading reading = ReadClock(clock);
  const int64_t ahead = Seconds(reading.time) - Seconds(time);
  session.Check(reading.records == 1 && ahead >= 0 && ahead <= kClockSlackSeconds,
                "scale clock set to " + IsoTime(time) + ", read back " + IsoTime(reading.time));
}

// The store's passwords on the scale, deleted through the password command.
void DeleteStorePasswords(DemoSession& session, TableCommand& passwordCommand) {
  constexpr int kTables[] = {800, 804, 801};
  session.Scale().AddRecord(800, {'1', '2', '3', '0', '0', '0', 0x84, 0xFC});
  session.Scale().AddRecord(804, {'9', '9', '9', '0', '0', '0'});
  session.Scale().AddRecord(801, {0x2A, 0, 0, 0});
  HostTask task(*passwordCommand, kPasswordsTask, session.Address());
  TraceTask(task, session.Trace());
  CVXObjectDatas passwords;
  for (int type : {2, 5, 6}) {
    auto* password = new CVXObjectPassword();
    password->Type(static_cast<EPasswordType>(type));
    passwords.Data()->push_back(password);
  }
  const PasswordsDeleted result = DeletePasswords(task, *passwordCommand, passwords, Progress::Hidden);
  size_t left = 0;
  for (int table : kTables) left += session.Scale().Records(table).size();
  session.Check(left == 0, std::to_string(result.deleted) + " passwords deleted; " + std::to_string(left) + " left on the scale");
}

BackupMade Backup(DemoSession& session, CVXCommandExecutor& bram, const std::string& taskName) {
  HostTask backup(bram, taskName, session.Address(), kBackupDevice);
  TraceTask(backup, session.Trace());
  return BackUpMemory(backup, Progress::Hidden);
}

}  // namespace

void DemoClockAndPasswords(const DemoContext& context) {
  DemoSession& session = *context.session;
  // The plug-in is loaded before the working folder changes, as --plugin may be relative.
  TableCommand deviceTime(vxhost::kTableDeviceTime, context.edition);
  TableCommand passwordCommand(vxhost::kTablePassword, context.edition);
  WorkingFolder work(session.Work());
  SetAndReadClock(session, deviceTime);
  DeleteStorePasswords(session, passwordCommand);
}

// The memory is backed up, restored from the backup file, and backed up again: the second
// image must equal the file, as read through the plug-in.
void DemoBackupAndRestore(const DemoContext& context) {
  DemoSession& session = *context.session;
  TableCommand bram(vxhost::kTableMemory, context.edition);
  WorkingFolder work(session.Work());
  const BackupMade backup = Backup(session, *bram, "backup");
  const std::vector<uint8_t> image = ReadAll(backup.file);
  session.Check(image == session.Scale().Memory(), "backup: " + std::to_string(image.size()) + " bytes, equal to the scale's memory");

  HostTask restore(*bram, kRestoreTask, session.Address());
  TraceTask(restore, session.Trace());
  RestoreMemory(restore, backup.file, Progress::Hidden);
  const std::vector<uint8_t> again = ReadAll(Backup(session, *bram, "verify").file);
  session.Check(again == image, "restore: " + std::to_string(image.size() / vxhost::kMemoryBlockSize) +
                                    " blocks and the closing record written; the memory read back equals the file");
}

}  // namespace n27
