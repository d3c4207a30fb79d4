// What the subcommands that talk to a scale share: their common options, the plug-in's
// table command for the job, progress from the host events, and the failure message.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "n27/host_task.h"
#include "n27/plugin.h"

namespace n27 {

// Options of every subcommand that talks to a scale.
struct ScaleOptions {
  std::string scale;        // ADDR:PORT
  std::string work = ".";   // the working folder that holds Data/<task>
  int tryTimes = 3;
  int timeoutMs = 3000;     // send and receive time-out
  // Adds --scale, --tries and --timeout to a subcommand, and --work for one that keeps
  // task folders.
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

// Shows a task's progress: a bar redrawn in place on a terminal, plain lines otherwise.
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

// Throws InputError with the report's message and error code when the result is a failure.
void RequireSuccess(int result, const HostTask& task, const std::string& what);

}  // namespace n27
