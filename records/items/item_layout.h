// Byte layouts of the scale's item (PLU), tare and preset key tables, each with its fields
// and the host property the table reads each one back into. All numbers are little-endian;
// texts are in the host's system charset, zero-padded, and not terminated when they fill
// their field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/record_fields.h"

namespace vxn27::items {

// Every table here names a record by its key alone in a 12-byte key record: the key as
// 32 bits, then 8 zero bytes. The host sends it to delete by key.
inline constexpr size_t kKeyRecordSize = 12;
inline constexpr size_t kOffsetKey = 0;

}  // namespace vxn27::items

// --- Item record, 68 bytes -------------------------------------------------------------
namespace vxn27::item {
inline constexpr int kTableCode = 207;
inline constexpr uint32_t kRecordsPerPackage = 8;
inline constexpr size_t kOffsetPluNo = 0;
inline constexpr size_t kOffsetAlternativeId = kOffsetPluNo + 4;                       // 4
inline constexpr size_t kAlternativeIdWidth = 13;
inline constexpr size_t kOffsetDescription = kOffsetAlternativeId + kAlternativeIdWidth;  // 17
inline constexpr size_t kDescriptionWidth = 28;
// One byte after the description stays 0, so a full description still ends in a zero.
inline constexpr size_t kOffsetPrice = kOffsetDescription + kDescriptionWidth + 1;  // 46
inline constexpr size_t kOffsetTaxNo = kOffsetPrice + 4;                            // 50
inline constexpr size_t kOffsetTareNo = kOffsetTaxNo + 1;                           // 51
inline constexpr size_t kOffsetFixedQuantity = kOffsetTareNo + 1 + 2;               // 54, after 2 zero bytes
inline constexpr size_t kOffsetItemGroup = kOffsetFixedQuantity + 4;                // 58
inline constexpr size_t kOffsetPriceFlags = kOffsetItemGroup + 2;                   // 60
// The standard item carries the date of type 1 here; the Norvale item the price quantity.
inline constexpr size_t kOffsetDateType1 = kOffsetPriceFlags + 2;  // 62
inline constexpr size_t kOffsetDateType0 = kOffsetDateType1 + 2;   // 64
inline constexpr size_t kOffsetDescriptionId = kOffsetDateType0 + 2;  // 66
inline constexpr size_t kRecordSize = kOffsetDescriptionId + 2;       // 68
static_assert(kRecordSize == 68);

// Bits of the price flag word; the others stay 0.
enum class PriceFlag : uint16_t {
  PerUnitOfMeasure7 = 1u << 0,  // the price's unit of measure is 7
  OverrideAllowed = 1u << 1,
  DiscountAllowed = 1u << 5,
};

// Host codes the item record selects by.
enum class DescriptionKind : int32_t { Text = 0, IdOnly = 8 };
enum class DateKind : int32_t { Type0 = 0, Type1 = 1 };
inline constexpr int32_t kDateOffsetUnitTransferred = 0;  // only dates of offset unit 0 travel
inline constexpr int32_t kPriceUnitFlagged = 7;           // EUnitOfMeasure of flag bit 0
inline constexpr int32_t kFixedQuantityUnitRead = 1;      // EUnitOfMeasure given to a quantity read back
inline constexpr const char* kBasePrice = "BasePrice";
inline constexpr const char* kPrice1 = "Price1";

using F = FieldType;
inline constexpr std::array<RecordField, 11> kHeadFields = {{
    {"PluNo", kOffsetPluNo, 4, F::I32, "PluNo"},
    {"AlternativeId", kOffsetAlternativeId, kAlternativeIdWidth, F::Text, "AlternativeItemIDs/0"},
    {"Description", kOffsetDescription, kDescriptionWidth, F::Text, "Descriptions/Type=0/Text"},
    {"Reserved", kOffsetDescription + kDescriptionWidth, kOffsetPrice - (kOffsetDescription + kDescriptionWidth), F::Reserved},
    {"Price", kOffsetPrice, 4, F::I32, "ItemPrices/0/Price"},
    {"TaxNo", kOffsetTaxNo, 1, F::U8, "Taxes/0"},
    {"TareNo", kOffsetTareNo, 1, F::U8, "Tares/TareIDs/0/TareID"},
    {"Reserved", kOffsetTareNo + 1, kOffsetFixedQuantity - (kOffsetTareNo + 1), F::Reserved},
    {"FixedQuantity", kOffsetFixedQuantity, 4, F::I32, "FixedQuantity/0/Value"},
    {"ItemGroup", kOffsetItemGroup, 2, F::U16, "ItemGroupID"},
    {"PriceFlags", kOffsetPriceFlags, 2, F::U16,
     "ItemPrices/0/UnitOfMeasureCode,ItemPrices/0/PriceOverrideFlag,ItemPrices/0/DiscountFlag"},
}};
inline constexpr std::array<RecordField, 2> kTailFields = {{
    {"DateType0", kOffsetDateType0, 2, F::U16, "Dates/Type=0/Value"},
    {"DescriptionId", kOffsetDescriptionId, 2, F::U16, "Descriptions/Type=8/DesID"},
}};
inline constexpr auto kFields =
    JoinFields(kHeadFields, std::array<RecordField, 1>{{{"DateType1", kOffsetDateType1, 2, F::U16, "Dates/Type=1/Value"}}},
               kTailFields);
inline constexpr auto kNorvaleFields = JoinFields(
    kHeadFields, std::array<RecordField, 1>{{{"PriceQuantity", kOffsetDateType1, 2, F::U16, "ItemPrices/0/Quantity"}}},
    kTailFields);
static_assert(TilesRecord(kFields, kRecordSize) && TilesRecord(kNorvaleFields, kRecordSize));
}  // namespace vxn27::item

// --- Tare record, 6 bytes --------------------------------------------------------------
namespace vxn27::tare {
inline constexpr int kTableCode = 215;
inline constexpr size_t kOffsetId = 0;
// One byte after the number stays 0.
inline constexpr size_t kOffsetWeight = kOffsetId + 1 + 1;  // 2
inline constexpr size_t kRecordSize = kOffsetWeight + 4;    // 6
static_assert(kRecordSize == 6);
inline constexpr int32_t kUnitRead = 1;  // EUnitOfMeasureTare given to a weight read back

inline constexpr RecordField kFields[] = {
    {"Id", kOffsetId, 1, FieldType::U8, "TareID"},
    {"Reserved", kOffsetId + 1, kOffsetWeight - (kOffsetId + 1), FieldType::Reserved},
    {"Weight", kOffsetWeight, 4, FieldType::U32, "TareWeight/Weight"},
};
static_assert(TilesRecord(kFields, kRecordSize));
}  // namespace vxn27::tare

// --- Preset definition record, 14 bytes ------------------------------------------------
namespace vxn27::preset {
inline constexpr int kTableCode = 216;
inline constexpr size_t kOffsetKeyIndex = 0;
// One zero byte after the index.
inline constexpr size_t kOffsetDepartment = kOffsetKeyIndex + 1 + 1;  // 2
inline constexpr size_t kOffsetValue = kOffsetDepartment + 2;         // 4
inline constexpr size_t kRecordSize = kOffsetValue + 4 + 6;           // 14, 6 zero bytes at the end
static_assert(kRecordSize == 14);
inline constexpr int32_t kKeyTypeWithRecord = 0;  // EPresetKeyType: the only type with a record
inline constexpr int32_t kLevelWithPage = 2;      // keys of this level and above are shifted by the parameter

inline constexpr RecordField kFields[] = {
    {"KeyIndex", kOffsetKeyIndex, 1, FieldType::I8, "KeyNo"},
    {"Reserved", kOffsetKeyIndex + 1, kOffsetDepartment - (kOffsetKeyIndex + 1), FieldType::Reserved},
    {"Department", kOffsetDepartment, 2, FieldType::U16, "Destination/DepartmentID"},
    {"Value", kOffsetValue, 4, FieldType::I32, "Destination/Value"},
    {"Reserved", kOffsetValue + 4, kRecordSize - (kOffsetValue + 4), FieldType::Reserved},
};
static_assert(TilesRecord(kFields, kRecordSize));
}  // namespace vxn27::preset
