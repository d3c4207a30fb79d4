// Record layouts of the scale's pricing tables: special prices (tables 223 and 224), member
// prices and payment methods, each with its fields and the host property the table reads
// each one back into (special prices are not read back). All numbers little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/record_fields.h"

// --- special price campaign, table 223: 54 bytes -------------------------------------------
namespace vxn27::special_price {
inline constexpr int kTableCode = 223;
inline constexpr size_t kOffsetId = 0;
inline constexpr size_t kIdWidth = 2;
inline constexpr size_t kOffsetName = kOffsetId + kIdWidth;  // 2
inline constexpr size_t kNameWidth = 20;
inline constexpr size_t kReservedWidth = 20;
// A moment of the campaign: day, month, year mod 100, hour, minute, one byte each.
inline constexpr size_t kMomentDay = 0;
inline constexpr size_t kMomentMonth = 1;
inline constexpr size_t kMomentYear = 2;
inline constexpr size_t kMomentHour = 3;
inline constexpr size_t kMomentMinute = 4;
inline constexpr size_t kMomentWidth = 5;
inline constexpr size_t kOffsetStart = kOffsetName + kNameWidth + kReservedWidth;  // 42
inline constexpr size_t kOffsetEnd = kOffsetStart + kMomentWidth;                 // 47
inline constexpr size_t kTailWidth = 2;
inline constexpr size_t kRecordSize = kOffsetEnd + kMomentWidth + kTailWidth;  // 54
static_assert(kRecordSize == 54);

inline constexpr RecordField kFields[] = {
    {"Id", kOffsetId, kIdWidth, FieldType::U16},
    {"Name", kOffsetName, kNameWidth, FieldType::Text},
    {"Reserved", kOffsetName + kNameWidth, kReservedWidth, FieldType::Reserved},
    {"StartDay", kOffsetStart + kMomentDay, 1, FieldType::U8},
    {"StartMonth", kOffsetStart + kMomentMonth, 1, FieldType::U8},
    {"StartYear", kOffsetStart + kMomentYear, 1, FieldType::U8},
    {"StartHour", kOffsetStart + kMomentHour, 1, FieldType::U8},
    {"StartMinute", kOffsetStart + kMomentMinute, 1, FieldType::U8},
    {"EndDay", kOffsetEnd + kMomentDay, 1, FieldType::U8},
    {"EndMonth", kOffsetEnd + kMomentMonth, 1, FieldType::U8},
    {"EndYear", kOffsetEnd + kMomentYear, 1, FieldType::U8},
    {"EndHour", kOffsetEnd + kMomentHour, 1, FieldType::U8},
    {"EndMinute", kOffsetEnd + kMomentMinute, 1, FieldType::U8},
    {"Reserved", kOffsetEnd + kMomentWidth, kTailWidth, FieldType::Reserved},
};
static_assert(TilesRecord(kFields, kRecordSize));
}  // namespace vxn27::special_price

// --- special price item, table 224: 20 bytes -----------------------------------------------
namespace vxn27::special_price_plu {
inline constexpr int kTableCode = 224;
inline constexpr int kMaxPerPackage = 8;
inline constexpr size_t kOffsetCampaign = 0;
inline constexpr size_t kOffsetDepartment = kOffsetCampaign + 2;  // 2
inline constexpr size_t kOffsetPluNo = kOffsetDepartment + 2;     // 4
inline constexpr size_t kOffsetPrice = kOffsetPluNo + 4;          // 8
inline constexpr size_t kReservedWidth = 8;
inline constexpr size_t kRecordSize = kOffsetPrice + 4 + kReservedWidth;  // 20
static_assert(kRecordSize == 20);

inline constexpr RecordField kFields[] = {
    {"Campaign", kOffsetCampaign, 2, FieldType::U16},
    {"Department", kOffsetDepartment, 2, FieldType::U16},
    {"PluNo", kOffsetPluNo, 4, FieldType::I32},
    {"Price", kOffsetPrice, 4, FieldType::I32},
    {"Reserved", kOffsetPrice + 4, kReservedWidth, FieldType::Reserved},
};
static_assert(TilesRecord(kFields, kRecordSize));
}  // namespace vxn27::special_price_plu

// --- member price -----------------------------------------------------------------------------
namespace vxn27::member_price {
inline constexpr int kTableCode = 926;
inline constexpr uint32_t kMaxPerPackage = 8;
// Standard edition, 10 bytes: PLU number, two zero bytes, price.
inline constexpr size_t kOffsetPluNo = 0;
inline constexpr size_t kReservedWidth = 2;
inline constexpr size_t kOffsetPrice = kOffsetPluNo + 4 + kReservedWidth;  // 6
inline constexpr size_t kRecordSize = kOffsetPrice + 4;                    // 10
static_assert(kRecordSize == 10);
// Norvale edition, 8 bytes: the key PLU x 4 + member level, then the price.
inline constexpr size_t kOffsetNorvaleKey = 0;
inline constexpr size_t kOffsetNorvalePrice = kOffsetNorvaleKey + 4;  // 4
inline constexpr size_t kNorvaleRecordSize = kOffsetNorvalePrice + 4;  // 8
static_assert(kNorvaleRecordSize == 8);
inline constexpr uint32_t kLevelsPerPlu = 4;
// Key record of both editions, 12 bytes: the key, then zeros.
inline constexpr size_t kOffsetKey = 0;
inline constexpr size_t kKeyRecordSize = kOffsetKey + 4 + 8;  // 12
static_assert(kKeyRecordSize == 12);

inline constexpr RecordField kFields[] = {
    {"PluNo", kOffsetPluNo, 4, FieldType::I32, "PluNo"},
    {"Reserved", kOffsetPluNo + 4, kReservedWidth, FieldType::Reserved},
    {"Price", kOffsetPrice, 4, FieldType::I32, "Price"},
};
static_assert(TilesRecord(kFields, kRecordSize));
inline constexpr RecordField kNorvaleFields[] = {
    {"Key", kOffsetNorvaleKey, 4, FieldType::I32, "PluNo,MemberLevel"},
    {"Price", kOffsetNorvalePrice, 4, FieldType::I32, "Price"},
};
static_assert(TilesRecord(kNorvaleFields, kNorvaleRecordSize));
}  // namespace vxn27::member_price

// --- payment method ---------------------------------------------------------------------------
namespace vxn27::payment_method {
inline constexpr int kTableCode = 921;
inline constexpr uint32_t kMaxPerPackage = 1;
// Standard edition, 50 bytes.
inline constexpr size_t kOffsetId = 0;
inline constexpr size_t kOffsetName = kOffsetId + 2;  // 2
inline constexpr size_t kNameWidth = 20;
inline constexpr size_t kOffsetDeviceCode = kOffsetName + kNameWidth;      // 22
inline constexpr size_t kOffsetPasswordInput = kOffsetDeviceCode + 1;      // 23
inline constexpr size_t kOffsetPayTimesLimit = kOffsetPasswordInput + 1;   // 24
inline constexpr size_t kOffsetKeyNo = kOffsetPayTimesLimit + 1;           // 25
inline constexpr size_t kOffsetAmountInput = kOffsetKeyNo + 1;             // 26
inline constexpr size_t kOffsetOptions = kOffsetAmountInput + 1 + 1;       // 28
inline constexpr size_t kOffsetDeviceClass = kOffsetOptions + 2;           // 30
inline constexpr size_t kReservedWidth = 19;
inline constexpr size_t kRecordSize = kOffsetDeviceClass + 1 + kReservedWidth;  // 50
static_assert(kRecordSize == 50);
// Option bits at offset 28.
inline constexpr uint16_t kOptionPrintCardNumber = 1u << 0;
inline constexpr uint16_t kOptionPrintCardRemain = 1u << 1;
inline constexpr uint16_t kOptionDefaultAmount = 1u << 3;
inline constexpr uint16_t kOptionCardNoType = 1u << 4;
// Norvale edition, 21 bytes: one ID code byte (0-9, then 'A'-'Z'), the name, a zero byte.
inline constexpr size_t kOffsetNorvaleCode = 0;
inline constexpr size_t kOffsetNorvaleName = kOffsetNorvaleCode + 1;  // 1
inline constexpr size_t kNorvaleNameWidth = 19;
// The scale reads the name up to the record's end, over the always-zero last byte.
inline constexpr size_t kNorvaleNameReadWidth = kNorvaleNameWidth + 1;  // 20
inline constexpr size_t kNorvaleRecordSize = kOffsetNorvaleName + kNorvaleNameWidth + 1;  // 21
static_assert(kNorvaleRecordSize == 21);
inline constexpr int32_t kMaxNorvaleId = 35;
inline constexpr int32_t kMaxNorvaleDigitId = 9;
inline constexpr int32_t kNorvaleLetterBase = 'A' - 10;  // 55: ID 10 is 'A'
// Key records of both editions, 6 bytes: the ID (16 bits, or the code byte), then zeros.
inline constexpr size_t kKeyRecordSize = 6;

// The device code and class together name the card device; the password input is not read
// back (every method the scale reports asks for a password).
inline constexpr RecordField kFields[] = {
    {"Id", kOffsetId, 2, FieldType::U16, "PaymentID"},
    {"Name", kOffsetName, kNameWidth, FieldType::Text, "PaymentName"},
    {"DeviceCode", kOffsetDeviceCode, 1, FieldType::U8, "DriverName,Storage"},
    {"PasswordInput", kOffsetPasswordInput, 1, FieldType::U8},
    {"PayTimesLimit", kOffsetPayTimesLimit, 1, FieldType::I8, "PayTimesLimit"},
    {"KeyNo", kOffsetKeyNo, 1, FieldType::I8, "KeyNo"},
    {"AmountInput", kOffsetAmountInput, 1, FieldType::U8, "AmountInputType"},
    {"Reserved", kOffsetAmountInput + 1, kOffsetOptions - (kOffsetAmountInput + 1), FieldType::Reserved},
    {"Options", kOffsetOptions, 2, FieldType::U16, "PrintCardNumber,PrintCardRemain,DefaultAmount,CardNoType"},
    {"DeviceClass", kOffsetDeviceClass, 1, FieldType::U8, "DriverName,Storage"},
    {"Reserved", kOffsetDeviceClass + 1, kReservedWidth, FieldType::Reserved},
};
static_assert(TilesRecord(kFields, kRecordSize));
inline constexpr RecordField kNorvaleFields[] = {
    {"Code", kOffsetNorvaleCode, 1, FieldType::U8, "PaymentID"},
    {"Name", kOffsetNorvaleName, kNorvaleNameReadWidth, FieldType::Text, "PaymentName"},
};
static_assert(TilesRecord(kNorvaleFields, kNorvaleRecordSize));
}  // namespace vxn27::payment_method
