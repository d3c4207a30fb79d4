// Record layouts of the tables the direct exchanges use: memory blocks, passwords, the clock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vxhost/contract.h"

namespace vxn27 {

// Memory block (table 802): a 4-byte address and 512 bytes of memory. A read request is
// the address alone; the scale answers with the whole block.
namespace bram {
inline constexpr int kTableCode = 802;
inline constexpr size_t kAddress = 0;
inline constexpr size_t kAddressSize = 4;
inline constexpr size_t kContents = kAddress + kAddressSize;  // 4
inline constexpr size_t kContentsSize = vxhost::kMemoryBlockSize;
inline constexpr size_t kRecordSize = kContents + kContentsSize;  // 516
static_assert(kRecordSize == 516);
// Block i lives at (i + 512) x 512: the backup memory starts at 0x40000.
inline constexpr uint32_t kFirstAddress = vxhost::kMemoryStartAddress;
inline constexpr uint32_t kFirstBlock = kFirstAddress / kContentsSize;  // 512
static_assert(kFirstBlock == 512 && kFirstAddress == 0x40000);
// A write ends with the block numbered -1, the address just below the memory.
inline constexpr uint32_t kClosingAddress = kFirstAddress - kContentsSize;  // 0x3FE00
static_assert(kClosingAddress == 0x3FE00);
}  // namespace bram

// Passwords: three types in three tables with three layouts.
namespace password {
inline constexpr int kDefaultTableCode = 800;
inline constexpr size_t kDigits = 0;
inline constexpr size_t kDigitsWidth = 6;
inline constexpr char kDigitPad = '0';

// Named by their layouts; the values are the host's EPasswordType.
enum class Kind : int32_t { MarkedDigits = 2, Digits = 5, Number = 6 };

// Type 2 (table 800): six digits and two marker bytes.
inline constexpr int kMarkedDigitsTableCode = 800;
inline constexpr size_t kMarker1 = kDigits + kDigitsWidth;  // 6
inline constexpr size_t kMarker2 = kMarker1 + 1;            // 7
inline constexpr uint8_t kMarker1Value = 0x84;
inline constexpr uint8_t kMarker2Value = 0xFC;
inline constexpr size_t kMarkedDigitsSize = kMarker2 + 1;  // 8
static_assert(kMarkedDigitsSize == 8);

// Type 5 (table 804): six digits.
inline constexpr int kDigitsTableCode = 804;
inline constexpr size_t kDigitsSize = kDigits + kDigitsWidth;  // 6
static_assert(kDigitsSize == 6);

// Type 6 (table 801): the password as a signed 32-bit number.
inline constexpr int kNumberTableCode = 801;
inline constexpr size_t kNumber = 0;
inline constexpr size_t kNumberSize = kNumber + 4;  // 4
static_assert(kNumberSize == 4);
}  // namespace password

// Device time (table 238), 6 bytes.
namespace device_time {
inline constexpr int kTableCode = 238;
inline constexpr size_t kDay = 0;
inline constexpr size_t kMonth = kDay + 1;         // 1
inline constexpr size_t kYear = kMonth + 1;        // 2, year modulo 100
inline constexpr size_t kHour = kYear + 1;         // 3
inline constexpr size_t kMinute = kHour + 1;       // 4
inline constexpr size_t kSecond = kMinute + 1;     // 5
inline constexpr size_t kRecordSize = kSecond + 1;  // 6
static_assert(kRecordSize == 6);
inline constexpr unsigned kYearsPerCentury = 100;
}  // namespace device_time

}  // namespace vxn27
