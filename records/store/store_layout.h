// Record layouts of the scale's store, staff and customer tables. All numbers little-endian;
// texts zero-padded to their width and not terminated when they fill it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vxhost/enums.h"

namespace vxn27::heading_foot {
constexpr int kTableCode = 211;
constexpr size_t kOffsetKind = 0;
constexpr size_t kOffsetAlwaysOne = kOffsetKind + 1;  // 1
constexpr size_t kOffsetText = kOffsetAlwaysOne + 1;  // 2
constexpr size_t kTextWidth = 138;
constexpr size_t kRecordSize = kOffsetText + kTextWidth;  // 140
static_assert(kRecordSize == 140);

// The kind byte tells the scale's two texts apart: host text type 5 is kind 0, every other
// type is kind 1, which reads back as type 7.
enum class Kind : uint8_t { TypeFive = 0, OtherType = 1 };
constexpr EDescriptionType kTypeFive{5};
constexpr EDescriptionType kTypeSeven{7};
constexpr uint8_t kAlwaysOne = 1;
}  // namespace vxn27::heading_foot

namespace vxn27::running_message {
constexpr int kTableCode = 213;
constexpr size_t kOffsetText = 0;
constexpr size_t kTextWidth = 100;
constexpr size_t kRecordSize = kOffsetText + kTextWidth;  // 100
static_assert(kRecordSize == 100);
}  // namespace vxn27::running_message

namespace vxn27::store_info {
constexpr int kTableCode = 212;
// The scale keeps a single store entry, always number 1.
constexpr uint16_t kStoreNumber = 1;
constexpr const char* kStoreID = "1";
constexpr size_t kOffsetNumber = 0;
constexpr size_t kOffsetName = kOffsetNumber + 2;  // 2
constexpr size_t kNameWidth = 70;
constexpr size_t kRecordSize = kOffsetName + kNameWidth;  // 72
constexpr size_t kKeyRecordSize = kOffsetNumber + 2;     // 2
static_assert(kRecordSize == 72 && kKeyRecordSize == 2);
}  // namespace vxn27::store_info

namespace vxn27::delivery {
constexpr int kTableCode = 928;
// The delivery number travels as decimal text, cut to its width.
constexpr size_t kOffsetNumber = 0;
constexpr size_t kNumberWidth = 6;
constexpr size_t kOffsetPad = kOffsetNumber + kNumberWidth;  // 6, two zero bytes
constexpr size_t kOffsetName = kOffsetPad + 2;               // 8
constexpr size_t kNameWidth = 20;
constexpr size_t kRecordSize = kOffsetName + kNameWidth;       // 28
constexpr size_t kKeyRecordSize = kOffsetNumber + kNumberWidth;  // 6
static_assert(kRecordSize == 28 && kKeyRecordSize == 6);
}  // namespace vxn27::delivery

namespace vxn27::user {
constexpr int kTableCode = 204;
constexpr size_t kOffsetNumber = 0;
constexpr size_t kOffsetName = kOffsetNumber + 2;  // 2
constexpr size_t kNameWidth = 20;
constexpr size_t kRecordSize = kOffsetName + kNameWidth;  // 22
// Brisken scales keep the user's password behind the name.
constexpr size_t kOffsetPassword = kRecordSize;  // 22
constexpr size_t kPasswordWidth = 6;
constexpr size_t kBriskenRecordSize = kOffsetPassword + kPasswordWidth;  // 28
// The key record carries the whole 32-bit user number, then zeros.
constexpr size_t kOffsetKeyNumber = 0;
constexpr size_t kKeyRecordSize = kOffsetKeyNumber + 4 + 8;  // 12
static_assert(kRecordSize == 22 && kBriskenRecordSize == 28 && kKeyRecordSize == 12);
}  // namespace vxn27::user

namespace vxn27::vip_info {
constexpr int kTableCode = 911;
constexpr size_t kOffsetMagicID = 0;
constexpr size_t kOffsetProductID = kOffsetMagicID + 4;  // 4
constexpr size_t kOffsetPileRate = kOffsetProductID + 4;  // 8
constexpr size_t kOffsetFundRate = kOffsetPileRate + 1;   // 9
// The password is right-aligned in its field, filled on the left with the character 0.
constexpr size_t kOffsetPassword = kOffsetFundRate + 1;  // 10
constexpr size_t kPasswordWidth = 3;
constexpr char kPasswordFill = '0';
constexpr size_t kOffsetLevelCount = kOffsetPassword + kPasswordWidth;  // 13
constexpr size_t kOffsetLevels = kOffsetLevelCount + 1;                 // 14
constexpr size_t kMaxLevels = 10;

// One level entry; offsets within the entry.
constexpr size_t kLevelOffsetCardLevel = 0;
constexpr size_t kLevelOffsetDisRate = kLevelOffsetCardLevel + 1;  // 1
constexpr size_t kLevelOffsetSum = kLevelOffsetDisRate + 1;        // 2
constexpr size_t kLevelOffsetCount = kLevelOffsetSum + 4;          // 6
constexpr size_t kLevelSize = kLevelOffsetCount + 1 + 3;           // 10, three zero bytes last

constexpr size_t kRecordSize = kOffsetLevels + kMaxLevels * kLevelSize;  // 114
static_assert(kLevelSize == 10 && kRecordSize == 114);
}  // namespace vxn27::vip_info
