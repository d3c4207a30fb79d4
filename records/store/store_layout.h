// Record layouts of the scale's store, staff and customer tables, each with its fields and
// the host property the table reads each one back into (VIP records are not read back).
// All numbers little-endian; texts zero-padded to their width and not terminated when they
// fill it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/record_fields.h"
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

inline constexpr RecordField kFields[] = {
    {"Kind", kOffsetKind, 1, FieldType::U8, "Type"},
    {"AlwaysOne", kOffsetAlwaysOne, 1, FieldType::U8},
    {"Text", kOffsetText, kTextWidth, FieldType::Text, "Text"},
};
static_assert(TilesRecord(kFields, kRecordSize));
}  // namespace vxn27::heading_foot

namespace vxn27::running_message {
constexpr int kTableCode = 213;
constexpr size_t kOffsetText = 0;
constexpr size_t kTextWidth = 100;
constexpr size_t kRecordSize = kOffsetText + kTextWidth;  // 100
static_assert(kRecordSize == 100);

inline constexpr RecordField kFields[] = {
    {"Text", kOffsetText, kTextWidth, FieldType::Text, "Text"},
};
static_assert(TilesRecord(kFields, kRecordSize));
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

// The number is always 1 and not read back: the store read back is store "1".
inline constexpr RecordField kFields[] = {
    {"Number", kOffsetNumber, 2, FieldType::U16},
    {"Name", kOffsetName, kNameWidth, FieldType::Text, "StoreName"},
};
static_assert(TilesRecord(kFields, kRecordSize));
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

inline constexpr RecordField kFields[] = {
    {"Number", kOffsetNumber, kNumberWidth, FieldType::Text, "DeliveryID"},
    {"Reserved", kOffsetPad, kOffsetName - kOffsetPad, FieldType::Reserved},
    {"Name", kOffsetName, kNameWidth, FieldType::Text, "DeliveryName"},
};
static_assert(TilesRecord(kFields, kRecordSize));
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

inline constexpr std::array<RecordField, 2> kFields = {{
    {"Number", kOffsetNumber, 2, FieldType::U16, "UserID"},
    {"Name", kOffsetName, kNameWidth, FieldType::Text, "UserName"},
}};
static_assert(TilesRecord(kFields, kRecordSize));
// The password is the scale's own bytes, taken without charset conversion.
inline constexpr auto kBriskenFields = JoinFields(
    kFields,
    std::array<RecordField, 1>{{{"Password", kOffsetPassword, kPasswordWidth, FieldType::Bytes, "Password", FieldRole::Secret}}});
static_assert(TilesRecord(kBriskenFields, kBriskenRecordSize));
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

inline constexpr std::array<RecordField, 6> kCustomerFields = {{
    {"MagicID", kOffsetMagicID, 4, FieldType::I32},
    {"ProductID", kOffsetProductID, 4, FieldType::I32},
    {"PileRate", kOffsetPileRate, 1, FieldType::I8},
    {"FundRate", kOffsetFundRate, 1, FieldType::I8},
    {"Password", kOffsetPassword, kPasswordWidth, FieldType::Text, {}, FieldRole::Secret},
    {"LevelCount", kOffsetLevelCount, 1, FieldType::U8},
}};
inline constexpr std::array<RecordField, 5> kLevelFields = {{
    {"CardLevel", kLevelOffsetCardLevel, 1, FieldType::I8},
    {"DisRate", kLevelOffsetDisRate, 1, FieldType::I8},
    {"Sum", kLevelOffsetSum, 4, FieldType::I32},
    {"Count", kLevelOffsetCount, 1, FieldType::I8},
    {"Reserved", kLevelOffsetCount + 1, kLevelSize - (kLevelOffsetCount + 1), FieldType::Reserved},
}};
static_assert(TilesRecord(kLevelFields, kLevelSize));
constexpr auto LevelSlot(uint8_t level) { return SlotFields(kLevelFields, kOffsetLevels + (level - 1) * kLevelSize, level); }
inline constexpr auto kFields = JoinFields(kCustomerFields, LevelSlot(1), LevelSlot(2), LevelSlot(3), LevelSlot(4),
                                           LevelSlot(5), LevelSlot(6), LevelSlot(7), LevelSlot(8), LevelSlot(9),
                                           LevelSlot(10));
static_assert(TilesRecord(kFields, kRecordSize));
}  // namespace vxn27::vip_info
