// The store session that `n27 demo` runs: an N27 scale simulated in-process on loopback, a
// scratch working folder for the task files, and what each part of the session found, for
// the summary at the end (a table on stderr, one JSON line on stdout).
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "n27/cli.h"
#include "driver/host_task.h"
#include "driver/scale_link.h"
#include "scale_sim/scale_sim.h"

namespace n27 {

// One table of the session: its objects sent, read back equal, read back as the record's
// own cuts leave them, deleted (and gone on reading back), and failed comparisons.
struct DemoTableRow {
  std::string table;
  size_t sent = 0;
  size_t equal = 0;
  size_t cut = 0;
  size_t deleted = 0;
  size_t failed = 0;
  bool readsBack = false;
};

class DemoSession {
 public:
  explicit DemoSession(const DemoContext& context);
  ~DemoSession();
  DemoSession(const DemoSession&) = delete;
  DemoSession& operator=(const DemoSession&) = delete;

  ScaleSimulator& Scale() { return m_simulator; }
  ScaleAddress Address() const { return {"127.0.0.1", m_simulator.Port()}; }
  const std::filesystem::path& Work() const { return m_work; }
  bool Verbose() const { return m_verbose; }
  FrameTrace& Trace() { return m_trace; }

  DemoTableRow& AddTable(const std::string& table);
  // A check of a part: it held or not, with what was seen.
  void Check(bool held, const std::string& what);
  // Runs the parts in order, each to its end whatever the others did, then the summary.
  // Exit 0 only when every part ran and every check held; 3 when the scale failed. A
  // cancel ends the part running, and the summary names the parts not run (exit 130).
  void Run(std::span<const DemoStep> steps, const DemoContext& context);

 private:
  void PrintSummary() const;
  enum class Outcome { Ok, Failed, Cancelled, NotRun };
  struct StepOutcome {
    std::string name;
    Outcome outcome;
  };
  static const char* OutcomeWord(Outcome outcome);
  ScaleSimulator m_simulator;
  std::filesystem::path m_work;
  bool m_verbose;
  FrameTrace m_trace;
  std::vector<DemoTableRow> m_tables;
  std::vector<StepOutcome> m_steps;
  bool m_stepHeld = true;
  bool m_scaleFailed = false;
};

}  // namespace n27
