#include "n27/demo/demo_session.h"

#include <cstdio>
#include <optional>

#include <nlohmann/json.hpp>

#include "driver/cancel.h"
#include "n27/subcommands.h"

namespace n27 {
namespace {

constexpr size_t kDemoMemory = 16 * 1024;
constexpr int kDelayMs = 1000;

// Named after the simulator's port, which no other running demo holds.
std::filesystem::path ScratchFolder(int port) { return std::filesystem::temp_directory_path() / ("n27-demo-" + std::to_string(port)); }

}  // namespace

const char* DemoSession::OutcomeWord(Outcome outcome) {
  switch (outcome) {
    case Outcome::Ok: return "ok";
    case Outcome::Failed: return "failed";
    case Outcome::Cancelled: return "cancelled";
    case Outcome::NotRun: return "not run";
  }
  return "failed";
}

DemoSession::DemoSession(const DemoContext& context)
    : m_simulator({"127.0.0.1", 0, PatternMemory(kDemoMemory), kDelayMs}), m_verbose(context.verbose), m_trace(context.trace) {
  m_simulator.Start();
  m_work = ScratchFolder(m_simulator.Port());
}

DemoSession::~DemoSession() {
  std::error_code ignored;
  std::filesystem::remove_all(m_work, ignored);
}

DemoTableRow& DemoSession::AddTable(const std::string& table) {
  m_tables.push_back({.table = table});
  return m_tables.back();
}

void DemoSession::Check(bool held, const std::string& what) {
  Note(std::string("  ") + (held ? "ok     " : "FAILED ") + what);
  if (!held) m_stepHeld = false;
}

void DemoSession::Run(std::span<const DemoStep> steps, const DemoContext& context) {
  CancelScope cancel;
  DemoContext shared = context;
  shared.session = this;
  std::optional<std::string> cancelled;
  for (const DemoStep& step : steps) {
    if (!cancelled && CancelScope::Requested()) cancelled = std::string(step.name) + " was not started";
    if (cancelled) {
      m_steps.push_back({step.name, Outcome::NotRun});
      continue;
    }
    Note(std::string("== ") + step.name);
    m_stepHeld = true;
    std::string detail;
    try {
      step.run(shared);
    } catch (const Cancelled& e) {
      cancelled = std::string(step.name) + ": " + e.what();
      m_stepHeld = false;
    } catch (const ScaleError& e) {
      m_scaleFailed = true;
      m_stepHeld = false;
      detail = e.what();
    } catch (const std::exception& e) {
      m_stepHeld = false;
      detail = e.what();
    }
    if (!detail.empty()) std::fprintf(stderr, "n27: %s: %s\n", step.name, detail.c_str());
    m_steps.push_back({step.name, cancelled ? Outcome::Cancelled : m_stepHeld ? Outcome::Ok : Outcome::Failed});
  }
  PrintSummary();
  if (cancelled) throw Cancelled(*cancelled);
  for (const StepOutcome& step : m_steps)
    if (step.outcome != Outcome::Ok) throw ExitStatus{m_scaleFailed ? 3 : 1};
}

// The table on stderr, then the same as one JSON line on stdout.
void DemoSession::PrintSummary() const {
  char line[160];
  std::snprintf(line, sizeof line, "  %-16s %6s %6s %6s %8s %7s", "table", "sent", "equal", "cut", "deleted", "failed");
  Note(std::string("== summary\n") + line);
  nlohmann::ordered_json tables = nlohmann::ordered_json::array();
  for (const DemoTableRow& row : m_tables) {
    if (row.readsBack)
      std::snprintf(line, sizeof line, "  %-16s %6zu %6zu %6zu %8zu %7zu", row.table.c_str(), row.sent, row.equal, row.cut, row.deleted, row.failed);
    else
      std::snprintf(line, sizeof line, "  %-16s %6zu %6s %6s %8s %7zu   (not read back)", row.table.c_str(), row.sent, "-", "-", "-", row.failed);
    Note(line);
    nlohmann::ordered_json entry = {{"table", row.table}, {"sent", row.sent}};
    if (row.readsBack) {
      entry["equal"] = row.equal;
      entry["cut"] = row.cut;
      entry["deleted"] = row.deleted;
    }
    entry["failed"] = row.failed;
    tables.push_back(std::move(entry));
  }
  nlohmann::ordered_json steps = nlohmann::ordered_json::array();
  bool ok = true;
  for (const StepOutcome& step : m_steps) {
    std::snprintf(line, sizeof line, "  %-44s %s", step.name.c_str(), OutcomeWord(step.outcome));
    Note(line);
    const bool held = step.outcome == Outcome::Ok;
    nlohmann::ordered_json entry = {{"step", step.name}, {"ok", held}};
    if (step.outcome == Outcome::Cancelled || step.outcome == Outcome::NotRun) entry["outcome"] = OutcomeWord(step.outcome);
    steps.push_back(std::move(entry));
    ok = ok && held;
  }
  PrintLine(nlohmann::ordered_json{{"summary", {{"tables", tables}, {"steps", steps}, {"ok", ok}}}}.dump());
}

void RunDemoSession(std::span<const DemoStep> steps, const DemoContext& context) {
  DemoSession session(context);
  session.Run(steps, context);
}

}  // namespace n27
