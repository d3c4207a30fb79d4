/*
 * Gets a subcommand ready to talk to a scale and reports how it went. ScaleOptions takes the
 * command line and puts the limits into the settings shared by the whole process, TableCommand
 * finds the plug-in's command for a table, and ScaleTask joins the two into a task whose socket
 * writes to the trace. While the task runs, ProgressDisplay turns its events into a bar or plain
 * lines on stderr; afterwards RequireSuccess turns a negative result into the exception that fits
 * its cause. Clock times are parsed and printed here too.
 */
#include "driver/scale_session.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "driver/cancel.h"
#include "driver/errors.h"
#include "driver/input_files.h"
#include "driver/output.h"
#include "driver/tables.h"
#include "driver/result_names.h"
#include "vxhost/contract.h"
#include "vxhost/os.h"
#include "vxhost/settings.h"

namespace n27 {
namespace {

constexpr int kBarWidth = 30;
constexpr int kPercentStep = 10;       // plain lines: one per step of the percent
constexpr int kPackagesPerLine = 256;  // plain lines of a read, which has no percent
constexpr int kFirstClockYear = 2000;
constexpr int kLastClockYear = 2099;
// Compared character by character; its 19 characters also fix the length of the text.
constexpr const char kClockTimeForm[] = "dddd-dd-ddTdd:dd:dd";  // d: a digit; T: "T" or a blank

// The number the digits of text[from, from + count) spell.
unsigned Digits(const std::string& text, size_t from, size_t count) {
  // Checks nothing itself: the caller must have matched the text against the clock form first, or
  // other characters would be counted as digits.
  unsigned value = 0;
  for (size_t at = from; at < from + count; ++at) value = value * 10 + static_cast<unsigned>(text[at] - '0');
  return value;
}

bool HasClockTimeForm(const std::string& text) {
  if (text.size() != sizeof kClockTimeForm - 1) return false;
  for (size_t at = 0; at < text.size(); ++at) {
    const char form = kClockTimeForm[at];
    const bool fits = form == 'd' ? text[at] >= '0' && text[at] <= '9' : form == 'T' ? text[at] == 'T' || text[at] == ' ' : text[at] == form;
    if (!fits) return false;
  }
  return true;
}

// What a progress event tells: its percent, its message, or how many entries are done.
std::string Describe(const _SCBEventData& event) {
  // The bar is rounded down: 45 percent fills 45 * 30 / 100 = 13 places and leaves 17 dashes. An
  // event without a percent falls back to its message, then to its counts.
  if (event.nPercent > 0) {
    const int filled = event.nPercent * kBarWidth / 100;
    return "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(kBarWidth - filled), '-') +
           "] " + std::to_string(event.nPercent) + "%";
  }
  if (event.szMessage[0] != '\0') return event.szMessage;
  return std::to_string(event.nSucceeded + event.nFailed) + " of " + std::to_string(event.nTotal);
}

}  // namespace

// The options are bound to this object's members, so it must still exist when the command line is
// parsed. Without taskFolders there is no --work, and work keeps its default.
void ScaleOptions::AddTo(CLI::App& command, bool taskFolders) {
  command.add_option("--scale", scale, "the scale's ADDR:PORT")->required();
  if (taskFolders) command.add_option("--work", work, "working folder holding the task folders Data/<task> (default: .)");
  command.add_option("--tries", tryTimes, "attempts per package (default 3)")->check(CLI::Range(1, 1000));
  command.add_option("--timeout", timeoutMs, "send and receive time-out in milliseconds (default 3000)")
      ->check(CLI::Range(1, 600000));
  command.add_option("--trace", trace, "write every frame sent and received to FILE, secrets as **");
}

// Must run before the exchange it is meant for, as the link reads these settings at each attempt.
// One time-out serves both directions.
void ScaleOptions::Apply() const {
  CTechnicalSettings& settings = *CTechnicalSettings::GetInstance();
  settings.TryTimes(tryTimes);
  settings.SendTimeout(timeoutMs);
  settings.ReceiveTimeout(timeoutMs);
}

TableCommand::TableCommand(const char* tableName, const std::string& edition)
    : m_plugin(Plugin::DefaultPath()), m_executor(m_plugin, m_plugin.LoadTD(EditionArgument(edition))) {
  // The name must match exactly; if several commands bear it, the last one listed is taken.
  for (CVXCommandExecutor* command : GenerateCommandList(*m_executor.get()))
    if (std::string(command->TableName()) == tableName) m_command = command;
  if (m_command == nullptr) throw InputError(std::string("the plug-in lists no ") + tableName + " table command");
}

ProgressDisplay::ProgressDisplay(std::string title) : m_title(std::move(title)), m_terminal(COsProgram::IsTerminal(stderr)) {}

ProgressDisplay::~ProgressDisplay() {
  // A bar is redrawn without a line end, so one is added here to keep the next output off its
  // line.
  if (m_drawn) std::fprintf(stderr, "\n");
}

// Failures are left to the error the subcommand ends with.
void ProgressDisplay::Show(const _SCBEventData& event) {
  if (Globals().quiet) return;
  if (event.nEventType == ECallbackType_Started || event.nEventType == ECallbackType_Finished) return Line(event);
  if (event.nEventType != ECallbackType_Progress) return;
  ++m_progressEvents;
  if (m_terminal) {
    // The return goes back to the start of the line and the escape sequence clears what a longer
    // text before left behind.
    std::fprintf(stderr, "\r%s %s\033[K", m_title.c_str(), Describe(event).c_str());
    m_drawn = true;
    return;
  }
  // A line appears when the percent enters another ten: 9 to 10 prints, 10 to 19 does not.
  const bool stepped = event.nPercent > 0 && event.nPercent / kPercentStep != m_lastPercent / kPercentStep;
  // Without a percent, events 1, 257, 513 and so on print, so the first package shows at once.
  const bool counted = event.nPercent == 0 && m_progressEvents % kPackagesPerLine == 1;
  m_lastPercent = event.nPercent;
  if (stepped || counted) Line(event);
}

void ProgressDisplay::Line(const _SCBEventData& event) {
  if (m_drawn) std::fprintf(stderr, "\n");
  // Cleared so that the destructor does not end the same line a second time.
  m_drawn = false;
  if (event.nEventType == ECallbackType_Started) std::fprintf(stderr, "%s: started\n", m_title.c_str());
  else if (event.nEventType == ECallbackType_Finished)
    std::fprintf(stderr, "%s: finished (%d succeeded, %d failed)\n", m_title.c_str(), event.nSucceeded, event.nFailed);
  else std::fprintf(stderr, "%s: %s\n", m_title.c_str(), Describe(event).c_str());
}

// For the years the scale's clock keeps, the result is a text that ParseClockTime accepts.
std::string IsoTime(const _STSystemTime& time) {
  char text[48];  // room for the widest 16-bit fields, which no clock holds
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute,
                time.wSecond);
  return text;
}

// The form is checked first because Digits relies on it, then the year, then whether the day
// exists: 2024-02-29 passes and 2023-02-29 is refused. Errors name the option the text came from.
_STSystemTime ParseClockTime(const std::string& text, const std::string& option) {
  if (!HasClockTimeForm(text))
    throw InputError(option + " " + text + ": expected YYYY-MM-DDTHH:MM:SS (or a blank for the T)");
  const unsigned year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  const unsigned hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
  if (year < kFirstClockYear || year > kLastClockYear) throw InputError(option + " " + text + ": the scale's clock keeps the years 2000 to 2099");
  // The scale would roll a day that its month lacks over into the next month.
  const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(year)), std::chrono::month(month), std::chrono::day(day)};
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) throw InputError(option + " " + text + ": no such date or time");
  // Loses nothing, as the checks above leave no value over 2099.
  const auto field = [](unsigned value) { return static_cast<uint16_t>(value); };
  return MakeSystemTime(field(year), field(month), field(day), field(hour), field(minute), field(second));
}

// The socket keeps a reference to the trace, which must therefore outlive the task's use of it.
// With an empty trace path the frames pass through unrecorded.
void TraceTask(HostTask& task, FrameTrace& trace) { task.UseSocket(std::make_unique<TracedSocket>(trace)); }

ScaleTask::ScaleTask(const ScaleOptions& options, CVXCommandExecutor& command, const std::string& taskName, const std::string& deviceId)
    : m_trace(options.trace),
      m_work(FilePath(options.work)),
      m_task(command, taskName, ParseScaleAddress(options.scale), deviceId) {
  // Limits and traced socket are in place before the constructor returns, so a command run on the
  // task afterwards has both from its first frame.
  options.Apply();
  TraceTask(m_task, m_trace);
}

// Zero and positive results count as success. A requested stop is looked at before the last
// failure, so a user's cancel is not reported as a fault of the scale.
void RequireSuccess(int result, const HostTask& task, const std::string& what, const std::string& whatWasDone) {
  if (result >= 0) return;
  // A cancelled command stops without a report of its own.
  if (CancelScope::Requested()) throw Cancelled(what + " stopped" + (whatWasDone.empty() ? "" : ": " + whatWasDone));
  const auto& failure = task.LastFailure();
  // With no failure report, the result's number and word are all there is to tell.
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
