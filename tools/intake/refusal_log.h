// The service's lines about refused datagrams, at most one per sender and reason each
// interval: a sender flooding the service costs a line an interval, which says how many of
// its datagrams were refused since the line before.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "intake/line_writer.h"

namespace n27 {

class RefusalLog {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Reason { Unclaimed, BadTrailer, UnknownScale, RefusedByPlugin };
  RefusalLog(LineWriter& out, Clock::duration interval) : m_out(out), m_interval(interval) {}

  // why: what was wrong with it, for the line.
  void Refused(const std::string& sender, Reason reason, size_t size, const std::string& why, Clock::time_point now);
  // A line for every sender and reason whose interval has passed with refusals not yet told.
  void Tick(Clock::time_point now);
  // A line for every sender and reason with refusals not yet told.
  void Flush();

 private:
  struct Told {
    Clock::time_point lineAt;
    uint64_t untold = 0;
    size_t lastSize = 0;
    std::string lastWhy;
  };
  using Key = std::pair<std::string, Reason>;
  void Line(const std::string& sender, Told& told, Clock::time_point now);
  Told& Entry(const std::string& sender, Reason reason, Clock::time_point now, bool* added);

  LineWriter& m_out;
  Clock::duration m_interval;
  std::map<Key, Told> m_told;  // bounded: see Entry
  Told m_others;               // senders past the bound, together
};

}  // namespace n27
