// Byte layouts of the scale's item (PLU), tare and preset key tables. All numbers are
// little-endian; texts are in the host's system charset, zero-padded, and not terminated
// when they fill their field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/record_io.h"

namespace vxn27::items {

// Every table here names a record by its key alone in a 12-byte key record: the key as
// 32 bits, then 8 zero bytes. The host sends it to delete by key.
inline constexpr size_t kKeyRecordSize = 12;
inline constexpr size_t kOffsetKey = 0;

// Hands the key record of key (cut to 32 bits) to the host; returns its length.
inline int KeyRecord(int64_t key, unsigned char** record) {
  OwnedRecord out(kKeyRecordSize);
  out.writer().I32(kOffsetKey, static_cast<int32_t>(key));
  return out.Release(record);
}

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
}  // namespace vxn27::preset
