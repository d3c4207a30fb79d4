// The fields of a date-time value by name, shared by the XML and JSON forms of data objects.
#pragma once

#include <cstdint>

#include "vxhost/nullable.h"

namespace vxtime {

constexpr int kFieldCount = 8;
inline const char* const kFieldNames[kFieldCount] = {"Year", "Month", "DayOfWeek", "Day",
                                                       "Hour", "Minute", "Second", "Milliseconds"};

inline uint16_t* Field(_STSystemTime& time, int index) {
  uint16_t* fields[kFieldCount] = {&time.wYear, &time.wMonth, &time.wDayOfWeek, &time.wDay,
                                   &time.wHour, &time.wMinute, &time.wSecond, &time.wMilliseconds};
  return fields[index];
}

}  // namespace vxtime
