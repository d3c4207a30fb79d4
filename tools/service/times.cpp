/*
 * Converts between clock moments and two text forms: a fixed 20-character UTC stamp and a local
 * time of day. Both parsers check the shape with Digits before Number reads the value, then check
 * the ranges, and give nullopt on failure. Only LocalMoment depends on the machine's time zone.
 */
#include "service/times.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace n27 {
namespace {

bool Digits(const std::string& text, size_t from, size_t count) {
  return from + count <= text.size() &&
         std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from), text.begin() + static_cast<std::ptrdiff_t>(from + count),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// The number of digits checked by Digits.
unsigned Number(const std::string& text, size_t from, size_t count) {
  // Callers pass two or four digits, so the value stays below 10000 and cannot overflow.
  unsigned value = 0;
  for (size_t at = from; at < from + count; ++at) value = value * 10 + static_cast<unsigned>(text[at] - '0');
  return value;
}

}  // namespace

std::string UtcText(TimePoint moment) {
  using namespace std::chrono;
  // Rounding down, not toward zero, keeps the time of day non-negative before 1970: half a second
  // before the epoch gives 1969-12-31T23:59:59Z.
  const auto whole = floor<seconds>(moment);
  const sys_days day = floor<days>(whole);
  const year_month_day date(day);
  const hh_mm_ss<seconds> time(whole - day);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
  return text;
}

std::optional<TimePoint> ParseUtcText(const std::string& text) {
  using namespace std::chrono;
  // The length test comes first, so the fixed positions after it exist; it also turns away
  // fractional seconds and numeric offsets.
  const bool form = text.size() == 20 && Digits(text, 0, 4) && text[4] == '-' && Digits(text, 5, 2) && text[7] == '-' &&
                    Digits(text, 8, 2) && text[10] == 'T' && Digits(text, 11, 2) && text[13] == ':' && Digits(text, 14, 2) &&
                    text[16] == ':' && Digits(text, 17, 2) && text[19] == 'Z';
  if (!form) return std::nullopt;
  const year_month_day date{year(static_cast<int>(Number(text, 0, 4))), month(Number(text, 5, 2)), day(Number(text, 8, 2))};
  const unsigned hour = Number(text, 11, 2), minute = Number(text, 14, 2), second = Number(text, 17, 2);
  // Without date.ok(), 2023-02-29 would pass through sys_days as 1 March. A leap second, written
  // as 60, is refused.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return sys_days(date) + hours(hour) + minutes(minute) + seconds(second);
}

std::optional<TimePoint> LocalMoment(TimePoint now, const std::string& timeOfDay, int days) {
  if (timeOfDay.size() != 5 || !Digits(timeOfDay, 0, 2) || timeOfDay[2] != ':' || !Digits(timeOfDay, 3, 2)) return std::nullopt;
  const unsigned hour = Number(timeOfDay, 0, 2), minute = Number(timeOfDay, 3, 2);
  if (hour > 23 || minute > 59) return std::nullopt;
  const std::time_t moment = std::chrono::system_clock::to_time_t(now);
  // Both calls below fill this local struct rather than the C library's shared buffer, so threads
  // do not overwrite each other's result.
  std::tm local{};
#if defined(_WIN32)
  if (localtime_s(&local, &moment) != 0) return std::nullopt;
#else
  if (localtime_r(&moment, &local) == nullptr) return std::nullopt;
#endif
  // From 30 January with days = 3 this makes 33, which becomes 2 February.
  local.tm_mday += days;  // mktime carries it into the month and year
  local.tm_hour = static_cast<int>(hour);
  local.tm_min = static_cast<int>(minute);
  local.tm_sec = 0;
  local.tm_isdst = -1;  // the zone's own rule for that day, across a change of summer time
  const std::time_t found = std::mktime(&local);
  // mktime reports failure as -1, which would otherwise read as a moment in 1969.
  if (found == static_cast<std::time_t>(-1)) return std::nullopt;
  return std::chrono::system_clock::from_time_t(found);
}

}  // namespace n27
