// The exchanges that the scale's password and restore commands carry out, each as one flow
// that both its subcommand and `n27 demo` run (the clock and the backup, which the store
// service runs too, are in driver/scale_flows.h). The caller opens the task on the plug-in's
// table command named here, in the working folder the task's files go to; a flow throws as
// its subcommand reports the failure (RequireSuccess, InputError, ScaleError).
#pragma once

#include <filesystem>

#include "driver/host_task.h"
#include "driver/scale_flows.h"
#include "vxhost/contract.h"
#include "vxhost/objects/core.h"

namespace n27 {

// The task folders of the flows whose subcommand does not let the user name one.
inline constexpr const char* kPasswordsTask = "passwords";
inline constexpr const char* kRestoreTask = "restore";

// passwords_command.cpp: the passwords deleted on the scale through the task's password
// command. The task input that holds them is removed however the delete ends.
struct PasswordsDeleted {
  int total = 0;
  int deleted = 0;
  int failed = 0;  // entries the scale has no password table for
};
PasswordsDeleted DeletePasswords(HostTask& task, CVXCommandExecutor& passwordCommand, CVXObjectDatas& passwords, Progress progress);

// restore_command.cpp: a backup file (an absolute path) written back into the scale's
// memory; a failed restore leaves no task input behind.
void RestoreMemory(HostTask& task, const std::filesystem::path& backupFile, Progress progress);

}  // namespace n27
