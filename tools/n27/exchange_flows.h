// The exchanges that the scale's own commands carry out, each as one flow that both its
// subcommand and `n27 demo` run: the clock read and set, the passwords deleted, the backup
// memory backed up and restored. The caller opens the task on the plug-in's table command
// named here, in the working folder the task's files go to; a flow throws as its
// subcommand reports the failure (RequireSuccess, InputError, ScaleError).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "driver/host_task.h"
#include "vxhost/contract.h"
#include "vxhost/objects/core.h"

namespace n27 {

// The task folders of the flows whose subcommand does not let the user name one.
inline constexpr const char* kClockTask = "clock";
inline constexpr const char* kPasswordsTask = "passwords";
inline constexpr const char* kRestoreTask = "restore";

// A subcommand shows its task's progress on stderr; the demo prints its own findings instead.
enum class Progress { Shown, Hidden };

// clock_command.cpp: the scale's clock read, its records written as the task's result.
struct ClockReading {
  _STSystemTime time;                 // of the first clock record
  size_t records = 0;                 // one from a scale that answers as it should
  std::filesystem::path resultFile;   // absolute
};
ClockReading ReadClock(HostTask& task);
// The scale's clock set to the time, or to the host computer's clock when there is none.
void SetClock(HostTask& task, const std::optional<_STSystemTime>& time);

// passwords_command.cpp: the passwords deleted on the scale through the task's password
// command. The task input that holds them is removed however the delete ends.
struct PasswordsDeleted {
  int total = 0;
  int deleted = 0;
  int failed = 0;  // entries the scale has no password table for
};
PasswordsDeleted DeletePasswords(HostTask& task, CVXCommandExecutor& passwordCommand, CVXObjectDatas& passwords, Progress progress);

// backup_command.cpp: the backup memory read into the task's Output folder, in a file named
// after the task scale's device ID. Each backup starts from no file, and a failed one
// leaves none.
struct BackupMade {
  std::filesystem::path file;        // absolute
  std::filesystem::path resultFile;  // absolute
  uintmax_t bytes = 0;
};
BackupMade BackUpMemory(HostTask& task, Progress progress);

// restore_command.cpp: a backup file (an absolute path) written back into the scale's
// memory; a failed restore leaves no task input behind.
void RestoreMemory(HostTask& task, const std::filesystem::path& backupFile, Progress progress);

}  // namespace n27
