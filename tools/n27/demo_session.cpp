/*
 * Runs a list of demo steps against one in-process scale simulator and reports how they went. Run
 * hands the session to each step through the context; steps add table rows and record checks on
 * it, and Run turns exceptions and failed checks into one outcome per step. A failed step does not
 * stop the later ones, but a cancellation does. At the end a readable summary goes to stderr and
 * one JSON line to stdout, and a failure becomes the exit status.
 */
#include "n27/demo_session.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "n27/cancel.h"
#include "n27/subcommands.h"

namespace n27 {
namespace {

constexpr size_t kDemoMemory = 16 * 1024;
constexpr int kDelayMs = 1000;

// Named after the simulator's port, which no other running demo holds.
std::filesystem::path ScratchFolder(int port) { return std::filesystem::temp_directory_path() / ("n27-demo-" + std::to_string(port)); }

}  // namespace

DemoSession::DemoSession(const DemoContext& context)
    : m_simulator({"127.0.0.1", 0, PatternMemory(kDemoMemory), kDelayMs}), m_verbose(context.verbose) {
  // The port is known once the simulator has started, and the scratch folder's name is built from
  // it.
  m_simulator.Start();
  m_work = ScratchFolder(m_simulator.Port());
}

DemoSession::~DemoSession() {
  std::error_code ignored;
  std::filesystem::remove_all(m_work, ignored);
}

// The returned reference is the row that PrintSummary prints later, so counts written through it
// reach the summary.
DemoTableRow& DemoSession::AddTable(const std::string& table) {
  m_tables.push_back({.table = table});
  return m_tables.back();
}

// Does not throw, so a step carries on after a failed check and can report several; Run sets the
// flag back to true before each step.
void DemoSession::Check(bool held, const std::string& what) {
  std::fprintf(stderr, "  %s %s\n", held ? "ok    " : "FAILED", what.c_str());
  if (!held) m_stepHeld = false;
}

void DemoSession::Run(std::span<const DemoStep> steps, const DemoContext& context) {
  CancelScope cancel;
  // The caller's context is const, so a copy carries the session pointer to the steps.
  DemoContext shared = context;
  shared.session = this;
  for (const DemoStep& step : steps) {
    std::fprintf(stderr, "== %s\n", step.name);
    m_stepHeld = true;
    std::string detail;
    try {
      step.run(shared);
    } catch (const Cancelled&) {
      // Caught ahead of std::exception so that a cancellation leaves Run at once, without a
      // summary, instead of counting as a failed step.
      throw;
    } catch (const ScaleError& e) {
      // Stays set for the rest of the run, because it decides the exit status at the end.
      m_scaleFailed = true;
      m_stepHeld = false;
      detail = e.what();
    } catch (const std::exception& e) {
      m_stepHeld = false;
      detail = e.what();
    }
    if (!detail.empty()) std::fprintf(stderr, "n27: %s: %s\n", step.name, detail.c_str());
    m_steps.push_back({step.name, m_stepHeld, detail});
  }
  // Printed before the exit status is thrown, so a failed run has its summary too. If one step
  // fails a check and a later one throws ScaleError, the status is 3; with failed checks alone it
  // is 1.
  PrintSummary();
  for (const StepOutcome& step : m_steps)
    if (!step.ok) throw ExitStatus{m_scaleFailed ? 3 : 1};
}

void DemoSession::PrintSummary() const {
  std::fprintf(stderr, "== summary\n  %-16s %6s %6s %6s %8s %7s\n", "table", "sent", "equal", "cut", "deleted", "failed");
  nlohmann::ordered_json tables = nlohmann::ordered_json::array();
  for (const DemoTableRow& row : m_tables) {
    if (row.readsBack)
      std::fprintf(stderr, "  %-16s %6zu %6zu %6zu %8zu %7zu\n", row.table.c_str(), row.sent, row.equal, row.cut, row.deleted, row.failed);
    else
      std::fprintf(stderr, "  %-16s %6zu %6s %6s %8s %7zu   (not read back)\n", row.table.c_str(), row.sent, "-", "-", "-", row.failed);
    nlohmann::ordered_json line = {{"table", row.table}, {"sent", row.sent}};
    // A table that is not read back has no results for these three counts, so they are left out
    // rather than shown as zero.
    if (row.readsBack) {
      line["equal"] = row.equal;
      line["cut"] = row.cut;
      line["deleted"] = row.deleted;
    }
    line["failed"] = row.failed;
    tables.push_back(std::move(line));
  }
  nlohmann::ordered_json steps = nlohmann::ordered_json::array();
  bool ok = true;
  for (const StepOutcome& step : m_steps) {
    std::fprintf(stderr, "  %-44s %s\n", step.name.c_str(), step.ok ? "ok" : "failed");
    steps.push_back({{"step", step.name}, {"ok", step.ok}});
    ok = ok && step.ok;
  }
  const nlohmann::ordered_json summary = {{"summary", {{"tables", tables}, {"steps", steps}, {"ok", ok}}}};
  std::printf("%s\n", summary.dump().c_str());
  std::fflush(stdout);
}

void RunDemoSession(std::span<const DemoStep> steps, const DemoContext& context) {
  // The session is a local object, so its destructor removes the scratch folder when Run's
  // ExitStatus passes through here as well.
  DemoSession session(context);
  session.Run(steps, context);
}

}  // namespace n27
