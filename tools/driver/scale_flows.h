// The exchanges with the scale's clock and its backup memory, each as one flow that the
// subcommands, `n27 demo` and the store service's schedules all run. The caller opens the
// task on the plug-in's table command named here, in the working folder the task's files
// go to; a flow throws as its subcommand reports the failure (RequireSuccess, InputError,
// ScaleError).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "driver/host_task.h"
#include "vxhost/contract.h"
#include "vxhost/objects/core.h"

namespace n27 {

// The task folder of the clock, whose subcommand does not let the user name one.
inline constexpr const char* kClockTask = "clock";

// A subcommand shows its task's progress on stderr; the demo and the service keep quiet.
enum class Progress { Shown, Hidden };

// The scale's clock read, its records written as the task's result.
struct ClockReading {
  _STSystemTime time;                // of the first clock record
  size_t records = 0;                // one from a scale that answers as it should
  std::filesystem::path resultFile;  // absolute
};
ClockReading ReadClock(HostTask& task);
// The scale's clock set to the time, or to the host computer's clock when there is none.
void SetClock(HostTask& task, const std::optional<_STSystemTime>& time);
// How far a clock reading is ahead of the host computer's clock now (behind: negative), in
// whole seconds; the scale keeps no finer time.
int64_t ClockAhead(const _STSystemTime& scaleClock);

// The backup memory read into the task's Output folder, in a file named after the task
// scale's device ID. Each backup starts from no file, and a failed one leaves none. When
// `stop` is given and becomes set, the backup fails after the block in flight.
struct BackupMade {
  std::filesystem::path file;        // absolute
  std::filesystem::path resultFile;  // absolute
  uintmax_t bytes = 0;
};
BackupMade BackUpMemory(HostTask& task, Progress progress, const std::atomic<bool>* stop = nullptr);

}  // namespace n27
