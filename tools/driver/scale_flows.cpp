#include "driver/scale_flows.h"

#include <chrono>
#include <fstream>
#include <initializer_list>
#include <string>

#include "driver/cancel.h"
#include "driver/errors.h"
#include "driver/input_files.h"
#include "driver/scale_session.h"
#include "vxhost/objects/exchange.h"
#include "vxhost/os.h"

namespace n27 {
namespace {

void RemoveTaskFiles(std::initializer_list<std::string> paths) {
  for (const std::string& path : paths) {
    std::error_code error;
    std::filesystem::remove(FilePath(path), error);
    if (error) throw InputError("cannot remove " + path + ": " + error.message());
  }
}

// A clock time in seconds, counted as if it were UTC: only differences between two clocks
// of one zone are taken from it.
int64_t CivilSeconds(const _STSystemTime& time) {
  using namespace std::chrono;
  const sys_days day = year(time.wYear) / month(time.wMonth) / std::chrono::day(time.wDay);
  return (day.time_since_epoch() + hours(time.wHour) + minutes(time.wMinute) + seconds(time.wSecond)).count();
}

}  // namespace

ClockReading ReadClock(HostTask& task) {
  RequireSuccess(task.Run(vxhost::kReadAll, EControl_Read, vxhost::kDeviceTimeFile), task, "clock get", "the clock was not read");
  CVXObjectDatas result;
  for (void* object : task.Parent().TakeReadObjects()) result.Data()->push_back(static_cast<CVXObjectDeviceTime*>(object));
  if (result.Data()->empty()) throw ScaleError("clock get: the scale sent no clock record");
  const _STSystemTime time = static_cast<CVXObjectDeviceTime*>(result.Data()->front())->DeviceTime();
  if (!result.SerializeToFile(task.OutputPath(vxhost::kDeviceTimeFile).c_str()))
    throw InputError("cannot write the task result " + task.OutputPath(vxhost::kDeviceTimeFile));
  return {time, result.Data()->size(), std::filesystem::current_path() / FilePath(task.OutputPath(vxhost::kDeviceTimeFile))};
}

void SetClock(HostTask& task, const std::optional<_STSystemTime>& time) {
  CVXObjectDeviceTime clock;
  clock.AdjustTime(!time);
  if (time) clock.DeviceTime(*time);
  RequireSuccess(task.WriteObjects({&clock}, EControl_Write), task, "clock set", "the clock was not set");
}

// The reading is a calendar time: the host refuses a clock record that is none.
int64_t ClockAhead(const _STSystemTime& scaleClock) {
  return CivilSeconds(scaleClock) - CivilSeconds(COsSystemTime::GetSystemTime());
}

BackupMade BackUpMemory(HostTask& task, Progress progress, const std::atomic<bool>* stop) {
  const char* deviceId = task.Scale().DeviceID();
  const std::string backupFile = task.OutputPath(deviceId == nullptr ? "Scale.Bram" : std::string(deviceId) + ".Bram");
  const std::string resultFile = task.OutputPath(vxhost::kMemoryFile);
  // The command appends every block to the backup file, so each backup starts from none: a
  // file left by an earlier backup would be continued, and a result left would name it.
  RemoveTaskFiles({backupFile, resultFile});
  CancelScope::RemoveOnAbort(PathText(std::filesystem::absolute(FilePath(backupFile))));
  std::optional<ProgressDisplay> display;
  if (progress == Progress::Shown) display.emplace("backup");
  uintmax_t blocks = 0;
  task.OnEvent([&](const _SCBEventData& event) {
    if (event.nEventType == ECallbackType_Progress) ++blocks;
    if (display) display->Show(event);
    // The command looks at its cancel flag before each package it sends.
    if (stop != nullptr && *stop) task.Cancel();
  });
  const int result = task.Run(vxhost::kRead, EControl_Read, vxhost::kMemoryFile);
  CancelScope::RemoveOnAbort("");
  if (result < 0) RemoveTaskFiles({backupFile, resultFile});
  RequireSuccess(result, task, "backup",
                 std::to_string(blocks) + " blocks received; the partial backup file was removed and no task result written");
  // A scale whose memory ends at once gives no block, and the command then writes no file.
  if (!std::filesystem::exists(FilePath(backupFile))) std::ofstream(FilePath(backupFile), std::ios::binary).close();
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(FilePath(backupFile), error);
  if (error) throw InputError("backup: cannot read the backup file " + backupFile + ": " + error.message());
  return {std::filesystem::current_path() / FilePath(backupFile), std::filesystem::current_path() / FilePath(resultFile), size};
}

}  // namespace n27
