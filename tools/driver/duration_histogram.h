// How long something took, counted into fixed buckets as a Prometheus histogram shows it:
// the store's commits of a batch of tickets, a scale's acknowledgement of a package.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

namespace n27 {

struct DurationHistogram {
  // Upper bounds in seconds: from a commit in memory to a scale's slowest reply.
  static constexpr std::array<double, 12> kBounds = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5};
  std::array<uint64_t, kBounds.size()> buckets{};  // each counts what took up to its bound, not more (not cumulative)
  uint64_t count = 0;
  double sumSeconds = 0;

  void Add(std::chrono::steady_clock::duration took) {
    const double seconds = std::chrono::duration<double>(took).count();
    for (size_t i = 0; i < kBounds.size(); ++i)
      if (seconds <= kBounds[i]) {
        ++buckets[i];
        break;
      }
    ++count;
    sumSeconds += seconds;
  }
  void Add(const DurationHistogram& other) {
    for (size_t i = 0; i < kBounds.size(); ++i) buckets[i] += other.buckets[i];
    count += other.count;
    sumSeconds += other.sumSeconds;
  }
};

}  // namespace n27
