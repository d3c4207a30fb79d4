// Real-time intake of ticket, item line and payment packets, for the new, the old and the
// Norvale protocol, with ASCII texts and with CP1252 texts outside ASCII. Each benchmark
// times the plug-in's exported executor as the host drives it against, in the same
// iterations and interleaved with it, the floor (the host's unavoidable work per packet:
// the same ticket objects and the callback contract's records, reply and CRC) and the host
// objects alone. Its counters are the executor's cost over each of them; the goal is at
// most 1.1 over the floor. A line per sale at the end gives the median over repetitions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "realtime_sales.h"

namespace {

// Sales per timed stretch: enough to make the clock's own cost vanish, few enough that
// the three sides interleave finely and a burst of load on the machine meets all three.
constexpr int kSalesPerStretch = 32;
constexpr int kDefaultRepetitions = 3;
constexpr double kGoal = 1.1;

// The process's processor time: on a shared machine the wall clock also counts the time
// other work held the core, which says nothing about either side.
template <class Run>
double Time(Run&& run) {
  const std::clock_t start = std::clock();
  for (int i = 0; i < kSalesPerStretch; ++i) run();
  return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

void Intake(benchmark::State& state, const bench::Sale& sale) {
  bench::ExecutorIntake executor(sale);
  bench::FloorIntake floor(sale);
  double executorSeconds = 0;
  double floorSeconds = 0;
  double objectsSeconds = 0;
  for (auto _ : state) {
    const double seconds = Time([&] { executor.Run(); });
    floorSeconds += Time([&] { floor.Run(); });
    objectsSeconds += Time([&] { bench::RunHostObjects(sale); });
    executorSeconds += seconds;
    state.SetIterationTime(seconds);
  }
  const double packets = static_cast<double>(state.iterations()) * kSalesPerStretch * static_cast<double>(sale.packets.size());
  state.SetItemsProcessed(static_cast<int64_t>(packets));
  state.counters["executor_ns"] = executorSeconds / packets * 1e9;
  state.counters["floor_ns"] = floorSeconds / packets * 1e9;
  state.counters["objects_ns"] = objectsSeconds / packets * 1e9;
  state.counters["x_floor"] = executorSeconds / floorSeconds;
  state.counters["x_objects"] = executorSeconds / objectsSeconds;
}

// Prints the runs as the console does and keeps each repetition's figures, so that the
// closing lines hold however many repetitions ran.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Plain tables: the output is read in logs and by make bench as often as on a terminal.
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  struct Figures {
    std::vector<double> executorNs, floorNs, objectsNs, xFloor, xObjects;
  };
  // From each repetition; from the median row when only aggregates are reported
  // (--benchmark_report_aggregates_only).
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool repetition = run.run_type == Run::RT_Iteration && run.iterations != 0;
      if (!repetition && run.aggregate_name != "median") continue;
      Figures& figures = (repetition ? m_figures : m_medians)[run.run_name.function_name];
      const auto counter = [&](const char* name) { return static_cast<double>(run.counters.at(name)); };
      figures.executorNs.push_back(counter("executor_ns"));
      figures.floorNs.push_back(counter("floor_ns"));
      figures.objectsNs.push_back(counter("objects_ns"));
      figures.xFloor.push_back(counter("x_floor"));
      figures.xObjects.push_back(counter("x_objects"));
    }
  }
  const Figures* Find(const std::string& name) const {
    for (const std::map<std::string, Figures>* figures : {&m_figures, &m_medians}) {
      const auto found = figures->find(name);
      if (found != figures->end()) return &found->second;
    }
    return nullptr;
  }

 private:
  std::map<std::string, Figures> m_figures;
  std::map<std::string, Figures> m_medians;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void PrintRatio(const RatioReporter& reporter, const bench::Sale& sale) {
  const RatioReporter::Figures* figures = reporter.Find("Intake/" + sale.name);
  if (figures == nullptr || figures->xFloor.empty()) return;
  std::printf("ratio: intake %-14s %.2f x floor (host objects + callback records), goal at most %.2f: "
              "%.0f ns/packet against %.0f; %.2f x host objects alone (%.0f ns)\n",
              sale.name.c_str(), Median(figures->xFloor), kGoal, Median(figures->executorNs),
              Median(figures->floorNs), Median(figures->xObjects), Median(figures->objectsNs));
}

bool RepetitionsGiven(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--benchmark_repetitions", std::strlen("--benchmark_repetitions")) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const bool repetitionsGiven = RepetitionsGiven(argc, argv);
  benchmark::Initialize(&argc, argv);
  bool fair = true;
  for (const bench::Sale& sale : bench::Sales()) fair = bench::FloorMatchesTheExecutor(sale) && fair;
  if (!fair) return 1;
  for (const bench::Sale& sale : bench::Sales()) {
    benchmark::internal::Benchmark* registered =
        benchmark::RegisterBenchmark(("Intake/" + sale.name).c_str(), Intake, sale)->UseManualTime();
    if (!repetitionsGiven) registered->Repetitions(kDefaultRepetitions);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const bench::Sale& sale : bench::Sales()) PrintRatio(reporter, sale);
  benchmark::Shutdown();
  return 0;
}
