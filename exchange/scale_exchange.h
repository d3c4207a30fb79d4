// What the commands that talk to the scale themselves share: one record per package, the
// conversion report to the parent executor, the exchange (over the command's own socket
// with the host's retries, or through the parent executor), the check of the scale's
// reply, and the host events that report started, progress, finished and failures.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "frame/command.h"

class CVXObjectDatas;

namespace vxn27 {

// A package or reply: a new[] buffer with its length.
struct Buffer {
  std::unique_ptr<unsigned char[]> bytes;
  int length = 0;
  std::span<const uint8_t> view() const { return {bytes.get(), length > 0 ? static_cast<size_t>(length) : 0}; }
};

// The counters a report carries.
struct Counters {
  int succeeded = 0;
  int failed = 0;
  int total = 0;
};

// A name that stays inside the folder it is put in: one path component with no
// separator, no parent step, no drive prefix and no control character.
bool IsPlainFileName(std::string_view name);

// The task's files: "Data/<task>/Input/<name>" and "Data/<task>/Output/<name>", formatted
// into the host's 1024-byte path buffer. Nothing when a part is missing, the task name is
// not a plain file name (the path would leave the working folder) or the path does not
// fit: a cut path would name another file.
enum class TaskFolderKind { Input, Output };
std::optional<std::string> TaskFilePath(const char* task, TaskFolderKind folder, const char* name, const char* suffix = "");

}  // namespace vxn27

class CVXN27ExchangeCommand : public CVXN27Command {
 protected:
  // Packages one record under the command's table code; false when the host refuses.
  bool BuildPackage(std::span<const uint8_t> record, int control, vxn27::Buffer* package);
  // Tells the parent executor what a conversion gave; true when it lets the work go on.
  bool CheckConvertResult(int result, int control);
  // Sends the package over the command's socket and receives the reply, repeating after a
  // pause as the host's try times allow. False after reporting why (or when cancelled).
  bool ExchangeOwn(const vxn27::Buffer& package, int control, vxn27::Buffer* reply);
  // Sends the package through the parent executor and has it check the reply.
  bool ExchangeDelegated(const vxn27::Buffer& package, int control);
  // Checks a reply of the scale: 0 accepted, vxhost::kNoMoreData, or vxhost::kFailed after a report.
  int CheckReply(const vxn27::Buffer& reply, int control);
  // One record to the scale in its own package, over the own exchange: the reply check's
  // result, or vxhost::kFailed.
  int ExchangeRecord(std::span<const uint8_t> record, int control);
  // The same for a package BuildPackage made, kept by the caller from one exchange to the next.
  int ExchangePackage(const vxn27::Buffer& package, int control);
  // Keeps the record of an accepted block reply (control 5): 0, or vxhost::kFailed after a report.
  virtual int StoreBlock(std::span<const uint8_t> block);

  // Reads the task input "Data/<task>/Input/<DataFile>"; false after a report (code 2).
  bool ReadTaskInput(CVXObjectDatas* container);

  // Host events.
  void ReportStarted();
  void ReportProgress(int percent, const char* message);
  void ReportFinished();
  void ReportFailed(int code, const vxn27::Counters& counters, const char* message);
  // A failure of the reply check: one more failed, then the counters of a check failure.
  void ReportCheckFailure(int control, int code, const char* message);
  vxn27::Counters CurrentCounters() const { return {Succeeded(), Failed(), Succeeded() + Failed()}; }

  // Sends a named callback to the parent executor; its result, or vxhost::kFailed when there is
  // no parent or no answer. *outParam receives the answer's out-parameter.
  int CallParent(const char* name, std::initializer_list<void*> params, void** outParam = nullptr);

 private:
  void Report(int type, int state, int code, const vxn27::Counters& counters, int percent, const char* message);
  void ReportExchangeFailure(int control, int code, const char* message);
  void LogCheck(const char* format, int value);
};
