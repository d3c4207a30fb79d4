// Nullable values and the host's date-time record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// A value of T followed by a presence flag. An absent value holds T's zero, so reading it
// without a test gives zero.
template <class T>
class CNullable {
 public:
  CNullable() = default;
  CNullable(const T& value) : m_value(value), m_hasValue(true) {}  // NOLINT: implicit by design
  CNullable(std::nullptr_t) {}                                       // NOLINT
  // Only the null pointer means "absent"; any other pointer is a caller's mistake.
  template <class P>
  CNullable(P* pointer) {  // NOLINT
    if (pointer != nullptr) throw "You cannot assign a non-null pointer";
  }

  CNullable& operator=(std::nullptr_t) {
    m_value = T{};
    m_hasValue = false;
    return *this;
  }
  template <class P>
  CNullable& operator=(P* pointer) {
    if (pointer != nullptr) throw "You cannot assign a non-null pointer";
    return *this = nullptr;
  }

  bool HasValue() const { return m_hasValue; }
  operator T() const { return m_value; }  // NOLINT: the host reads values without a test
  T GetValueOrDefault() const { return m_value; }

  bool operator==(const CNullable& other) const {
    return m_hasValue == other.m_hasValue && (!m_hasValue || m_value == other.m_value);
  }

 private:
  T m_value{};
  bool m_hasValue = false;
};

struct _STSystemTime {
  uint16_t wYear = 0;
  uint16_t wMonth = 0;
  uint16_t wDayOfWeek = 0;
  uint16_t wDay = 0;
  uint16_t wHour = 0;
  uint16_t wMinute = 0;
  uint16_t wSecond = 0;
  uint16_t wMilliseconds = 0;
  bool operator==(const _STSystemTime&) const = default;
};
static_assert(sizeof(_STSystemTime) == 16);

// A date and time of day; the day of the week and the milliseconds are 0 unless given.
constexpr _STSystemTime MakeSystemTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                                       uint16_t second, uint16_t dayOfWeek = 0, uint16_t milliseconds = 0) {
  return {year, month, dayOfWeek, day, hour, minute, second, milliseconds};
}
