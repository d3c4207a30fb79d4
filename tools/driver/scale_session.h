// What the subcommands that talk to a scale share: their common options, the plug-in's
// table command for the job, progress from the host events, and the failure message.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "driver/cancel.h"
#include "driver/host_task.h"
#include "driver/plugin.h"
#include "driver/scale_link.h"

namespace n27 {

// Options of every subcommand that talks to a scale.
struct ScaleOptions {
  std::string scale;        // ADDR:PORT
  std::string work = ".";   // the working folder that holds Data/<task>
  int tryTimes = 3;
  int timeoutMs = 3000;     // send and receive time-out
  std::string trace;        // file of every frame sent and received; empty: none
  // Adds --scale, --tries, --timeout and --trace to a subcommand, and --work for one that
  // keeps task folders.
  void AddTo(CLI::App& command, bool taskFolders = true);
  // Puts the try times and time-outs into the host's settings.
  void Apply() const;
};

// The plug-in's transfer-data executor and its table command of one table name.
class TableCommand {
 public:
  // Of the edition named (empty: the standard one); throws InputError when it has none.
  explicit TableCommand(const char* tableName, const std::string& edition = "");
  CVXCommandExecutor& operator*() const { return *m_command; }

 private:
  Plugin m_plugin;
  ExecutorHandle m_executor;
  CVXCommandExecutor* m_command = nullptr;
};

// Shows a task's progress on stderr: a bar redrawn in place on a terminal, plain lines
// otherwise; nothing with --quiet.
class ProgressDisplay {
 public:
  explicit ProgressDisplay(std::string title);
  ~ProgressDisplay();
  void Show(const _SCBEventData& event);

 private:
  void Line(const _SCBEventData& event);
  std::string m_title;
  bool m_terminal;
  bool m_drawn = false;
  int m_lastPercent = -1;
  int m_progressEvents = 0;
};

// A scale clock time in ISO 8601: "2029-06-30T23:59:00" (the scale keeps whole seconds).
std::string IsoTime(const _STSystemTime& time);
// "YYYY-MM-DDTHH:MM:SS", or with a blank for the T, in the years the scale's clock keeps
// (2000 to 2099); throws InputError naming the option and the text otherwise.
_STSystemTime ParseClockTime(const std::string& text, const std::string& option);

// Every frame of the task's connection goes to the trace, which must outlive the task.
void TraceTask(HostTask& task, FrameTrace& trace);

// A subcommand's task on the scale as each of them runs it: the options in the host's
// settings, the trace named from where the user stands, the working folder, Ctrl-C and
// SIGTERM caught, and the host task with its frames traced. The table command is loaded
// before, as the plug-in's path may be relative.
class ScaleTask {
 public:
  ScaleTask(const ScaleOptions& options, CVXCommandExecutor& command, const std::string& taskName, const std::string& deviceId = "");
  HostTask& operator*() { return m_task; }

 private:
  FrameTrace m_trace;
  WorkingFolder m_work;
  CancelScope m_cancel;
  HostTask m_task;
};

// Throws when the result is a failure: Cancelled when the user stopped the task (`what`
// and then `whatWasDone`, which says what was done and what not), else InputError or
// ScaleError with the report's message and error code.
void RequireSuccess(int result, const HostTask& task, const std::string& what, const std::string& whatWasDone = "");

}  // namespace n27
