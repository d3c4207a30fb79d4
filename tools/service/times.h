// Times as the store keeps and counts them: UTC texts in its database, and moments of the
// local day for what a person at the store means by "at 02:30" or "today".
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace n27 {

using TimePoint = std::chrono::system_clock::time_point;

// "YYYY-MM-DDTHH:MM:SSZ", and back (none for a text that is not one).
std::string UtcText(TimePoint moment);
std::optional<TimePoint> ParseUtcText(const std::string& text);

// A time of day "HH:MM", local time, on the local day `now` falls in or `days` days later;
// none for a text that is no time of day.
std::optional<TimePoint> LocalMoment(TimePoint now, const std::string& timeOfDay, int days = 0);

}  // namespace n27
