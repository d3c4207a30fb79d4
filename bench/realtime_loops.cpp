// One side of one sale's intake in a loop of a fixed number of sales, for counting its
// instructions under callgrind (scripts/bench-instructions.sh): the script collects only
// inside MeasuredLoop, after a warm-up that has opened the charset conversions and grown
// the allocator's pools, so the count per packet holds nothing but the loop's own work.
//   realtime-loops <sale> executor|floor|objects <sales>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "realtime_sales.h"

namespace {

constexpr int kWarmUpSales = 100;

template <class Run>
__attribute__((noinline)) void MeasuredLoop(long sales, Run& run) {
  for (long i = 0; i < sales; ++i) run();
}

template <class Run>
void Measure(long sales, Run run) {
  for (int i = 0; i < kWarmUpSales; ++i) run();
  MeasuredLoop(sales, run);
}

int Usage(const char* why) {
  std::fprintf(stderr, "realtime-loops: %s\nusage: realtime-loops <sale> executor|floor|objects <sales>\nsales:", why);
  for (const bench::Sale& sale : bench::Sales()) std::fprintf(stderr, " %s", sale.name.c_str());
  std::fprintf(stderr, "\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Usage("three arguments expected");
  const bench::Sale* sale = bench::FindSale(argv[1]);
  if (sale == nullptr) return Usage((std::string("no sale named ") + argv[1]).c_str());
  char* end = nullptr;
  const long sales = std::strtol(argv[3], &end, 10);
  if (*argv[3] == 0 || *end != 0 || sales <= 0) return Usage((std::string("not a count of sales: ") + argv[3]).c_str());
  const std::string_view side = argv[2];
  if (side == "executor") {
    bench::ExecutorIntake executor(*sale);
    Measure(sales, [&] { executor.Run(); });
  } else if (side == "floor") {
    bench::FloorIntake floor(*sale);
    Measure(sales, [&] { floor.Run(); });
  } else if (side == "objects") {
    Measure(sales, [&] { bench::RunHostObjects(*sale); });
  } else {
    return Usage((std::string("no side named ") + argv[2]).c_str());
  }
  // What the script divides by.
  std::printf("%zu packets per sale\n", sale->packets.size());
  return 0;
}
