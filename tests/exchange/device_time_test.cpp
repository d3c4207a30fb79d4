#include <gtest/gtest.h>

#include <memory>

#include "exchange/device_time.h"
#include "exchange/exchange_fixture.h"
#include "support/hex.h"
#include "vxhost/objects/exchange.h"

namespace vxtest {
namespace {

_STSystemTime Time(int year, int month, int day, int hour, int minute, int second) {
  _STSystemTime time;
  time.wYear = static_cast<uint16_t>(year);
  time.wMonth = static_cast<uint16_t>(month);
  time.wDay = static_cast<uint16_t>(day);
  time.wHour = static_cast<uint16_t>(hour);
  time.wMinute = static_cast<uint16_t>(minute);
  time.wSecond = static_cast<uint16_t>(second);
  return time;
}

TEST(DeviceTimeRecord, ObjectToRecord) {
  CVXN27_DeviceTime_STD command;
  CVXObjectDeviceTime clock;
  clock.AdjustTime(false);
  clock.DeviceTime(Time(2024, 3, 5, 8, 30, 59));
  unsigned char* record = nullptr;
  ASSERT_EQ(6, command.StructDataToScaleData(&clock, 1, &record));
  std::unique_ptr<unsigned char[]> owned(record);
  // The year travels as its distance from 2000: 2024 gives 24, which is 0x18.
  EXPECT_EQ("05 03 18 08 1e 3b", ToHex(record, 6));
  // Cleared so that the null check below shows the refused call handed out no buffer.
  record = nullptr;
  EXPECT_EQ(-20099, command.StructDataToScaleData(&clock, 3, &record));  // no key record to delete by
  EXPECT_EQ(nullptr, record);
}

TEST(DeviceTimeRecord, RecordToObject) {
  struct Case {
    const char* hex;
    _STSystemTime expected;
  };
  // The year byte is signed as well: 0x9c is -100, and 2000 - 100 gives 1900.
  const Case cases[] = {
      {"05 03 18 08 1e 3b", Time(2024, 3, 5, 8, 30, 59)},
      {"05 03 18", Time(2024, 3, 5, 0, 0, 0)},  // a short record reads as zeros
      {"05 03 18 08 1e", Time(2024, 3, 5, 8, 30, 0)},
      // Bytes of 128 and more are signed: -1 and -128 kept as their two's complement.
      {"ff 80 9c 00 00 00", Time(1900, 0xFF80, 0xFFFF, 0, 0, 0)},
  };
  CVXN27_DeviceTime_STD command;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    std::vector<uint8_t> bytes = Hex(c.hex);
    void* made = nullptr;
    ASSERT_EQ(1, command.ScaleDataToStructData(bytes.data(), static_cast<int>(bytes.size()), &made));
    // The object arrives as a void pointer and belongs to the caller, so it needs its real type
    // back before it can be deleted.
    std::unique_ptr<CVXObjectDeviceTime> clock(static_cast<CVXObjectDeviceTime*>(made));
    // The flag must be set to false explicitly, not merely left unset.
    EXPECT_TRUE(clock->AdjustTime().HasValue());
    EXPECT_FALSE(clock->AdjustTime());
    EXPECT_EQ(c.expected, clock->DeviceTime().GetValueOrDefault());
  }
}

TEST(DeviceTimeRecord, ReadAllWithoutParentFails) {
  CVXN27_DeviceTime_STD command;
  EXPECT_EQ(-99999, command.ReadAll());
}

class ClockTest : public ExchangeTest {
 protected:
  CVXN27_DeviceTime_STD command;
};

TEST_F(ClockTest, SetAndReadBack) {
  n27::HostTask task(command, "clock", Address());
  CVXObjectDeviceTime clock;
  clock.AdjustTime(false);
  clock.DeviceTime(Time(2031, 12, 24, 18, 5, 0));
  ASSERT_EQ(1, task.WriteObjects({&clock}, EControl_Write));
  ASSERT_EQ(0, task.Run(vxhost::kReadAll, EControl_Read, "clock.xml"));
  std::vector<void*> read = task.Parent().TakeReadObjects();
  ASSERT_EQ(1u, read.size());
  std::unique_ptr<CVXObjectDeviceTime> back(static_cast<CVXObjectDeviceTime*>(read[0]));
  const _STSystemTime time = back->DeviceTime();
  EXPECT_EQ(2031, time.wYear);
  EXPECT_EQ(12, time.wMonth);
  EXPECT_EQ(24, time.wDay);
  EXPECT_EQ(18, time.wHour);
  // The scale's clock runs on from the time set, and only on: neither back nor far ahead.
  const int secondsOfTheHour = time.wMinute * 60 + time.wSecond;
  EXPECT_GE(secondsOfTheHour, 5 * 60);
  EXPECT_LE(secondsOfTheHour, 5 * 60 + 2);
}

}  // namespace
}  // namespace vxtest
