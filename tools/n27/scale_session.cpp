#include "n27/scale_session.h"

#include <climits>
#include <cstdio>
#include <vector>

#include "n27/cli.h"
#include "n27/tables.h"
#include "n27/words.h"
#include "vxhost/contract.h"
#include "vxhost/os.h"
#include "vxhost/settings.h"

namespace n27 {
namespace {

constexpr int kBarWidth = 30;
constexpr int kPercentStep = 10;       // plain lines: one per step of the percent
constexpr int kPackagesPerLine = 256;  // plain lines of a read, which has no percent

// What a progress event tells: its percent, its message, or how many entries are done.
std::string Describe(const _SCBEventData& event) {
  if (event.nPercent > 0) {
    // Rounds down: 45 percent fills 13 of the 30 places and leaves 17 dashes.
    const int filled = event.nPercent * kBarWidth / 100;
    return "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(kBarWidth - filled), '-') +
           "] " + std::to_string(event.nPercent) + "%";
  }
  if (event.szMessage[0] != '\0') return event.szMessage;
  return std::to_string(event.nSucceeded + event.nFailed) + " of " + std::to_string(event.nTotal);
}

}  // namespace

void ScaleOptions::AddTo(CLI::App& command, bool taskFolders) {
  command.add_option("--scale", scale, "the scale's ADDR:PORT")->required();
  if (taskFolders) command.add_option("--work", work, "working folder holding the task folders Data/<task> (default: .)");
  command.add_option("--tries", tryTimes, "attempts per package (default 3)");
  command.add_option("--timeout", timeoutMs, "send and receive time-out in milliseconds (default 3000)")
      ->check(CLI::Range(1, INT_MAX));
}

// The settings are one shared instance, so the values stay in force for whatever runs later in the
// process.
void ScaleOptions::Apply() const {
  CTechnicalSettings& settings = *CTechnicalSettings::GetInstance();
  settings.TryTimes(tryTimes);
  settings.SendTimeout(timeoutMs);
  settings.ReceiveTimeout(timeoutMs);
}

TableCommand::TableCommand(const char* tableName, const std::string& edition)
    : m_plugin(Plugin::DefaultPath()), m_executor(m_plugin, m_plugin.LoadTD(EditionArgument(edition))) {
  // The loop does not stop at a match, so the last command of that name wins. The pointer is only
  // borrowed from the executor's list.
  for (CVXCommandExecutor* command : GenerateCommandList(*m_executor.get()))
    if (std::string(command->TableName()) == tableName) m_command = command;
  if (m_command == nullptr) throw InputError(std::string("the plug-in lists no ") + tableName + " table command");
}

ProgressDisplay::ProgressDisplay(std::string title) : m_title(std::move(title)), m_terminal(COsProgram::IsTerminal(stdout)) {}

ProgressDisplay::~ProgressDisplay() {
  if (m_drawn) std::printf("\n");
}

// Failures are left to the error the subcommand ends with.
void ProgressDisplay::Show(const _SCBEventData& event) {
  if (event.nEventType == ECallbackType_Started || event.nEventType == ECallbackType_Finished) return Line(event);
  if (event.nEventType != ECallbackType_Progress) return;
  ++m_progressEvents;
  if (m_terminal) {
    std::printf("\r%s %s\033[K", m_title.c_str(), Describe(event).c_str());
    std::fflush(stdout);
    m_drawn = true;
    return;
  }
  const bool stepped = event.nPercent > 0 && event.nPercent / kPercentStep != m_lastPercent / kPercentStep;
  const bool counted = event.nPercent == 0 && m_progressEvents % kPackagesPerLine == 1;
  m_lastPercent = event.nPercent;
  if (stepped || counted) Line(event);
}

void ProgressDisplay::Line(const _SCBEventData& event) {
  if (m_drawn) std::printf("\n");
  m_drawn = false;
  if (event.nEventType == ECallbackType_Started) std::printf("%s: started\n", m_title.c_str());
  else if (event.nEventType == ECallbackType_Finished)
    std::printf("%s: finished (%d succeeded, %d failed)\n", m_title.c_str(), event.nSucceeded, event.nFailed);
  else std::printf("%s: %s\n", m_title.c_str(), Describe(event).c_str());
  std::fflush(stdout);
}

void RequireSuccess(int result, const HostTask& task, const std::string& what) {
  if (result >= 0) return;
  const auto& failure = task.LastFailure();
  if (!failure) throw ScaleError(what + " failed (result " + NamedResult(result) + ")");
  const std::string message = what + " failed: " + failure->message + " (error code " + NamedErrorCode(failure->code) + ")";
  // The task's own files and input are the host's side; every other report is the scale's
  // or the network's.
  const bool hostSide = failure->code == vxhost::kErrorTaskInput || failure->code == vxhost::kErrorResultNotWritten ||
                        failure->code == vxhost::kErrorSaveFile;
  if (hostSide) throw InputError(message);
  throw ScaleError(message);
}

}  // namespace n27
