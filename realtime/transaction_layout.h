// Byte layouts of the transaction records the scales push: the fields every record has,
// the item line (registration) record the two standard protocols share, the new protocol's
// ticket and payment records and the old protocol's ticket record. Offsets are from the
// start of the payload; numbers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vxn27::txn {

// --- fields of every record --------------------------------------------------------------
constexpr size_t kOffsetSubNo = 0;         // u16
constexpr size_t kOffsetTicketNo = 2;      // u16 (s16 in payment records)
constexpr size_t kReplyValueWidth = 4;     // sub-number and ticket number, echoed in the reply
constexpr size_t kOffsetDate = 68;         // s8 each: day, month, year in century, hour, minute, second
constexpr size_t kDateWidth = 6;
constexpr size_t kOffsetUserNo = kOffsetDate + kDateWidth;  // 74, u16
constexpr size_t kOffsetScaleStore = kOffsetUserNo + 2;      // 76, u16 scale-and-store word
constexpr size_t kOffsetLineKind = kOffsetScaleStore + 2;    // 78, u16 (item lines)
constexpr size_t kOffsetRecordType = 83;   // u8

// --- item line record --------------------------------------------------------------------
constexpr size_t kOffsetPluNo = 4;                                           // s32
constexpr size_t kOffsetAlternativeItem = kOffsetPluNo + 4;                  // 8
constexpr size_t kAlternativeItemWidth = 13;
constexpr size_t kOffsetDescription = kOffsetAlternativeItem + kAlternativeItemWidth;  // 21
constexpr size_t kDescriptionWidth = 28;
constexpr size_t kOffsetPriceRule = kOffsetDescription + kDescriptionWidth;  // 49, u8 (new protocol)
constexpr size_t kOffsetBasePrice = kOffsetPriceRule + 1;                    // 50, s32
constexpr size_t kOffsetUnitPrice = kOffsetBasePrice + 4;                    // 54, s32
constexpr size_t kOffsetWeight = kOffsetUnitPrice + 4;                       // 58, s32 in grams
constexpr size_t kOffsetLineAmount = kOffsetWeight + 4;                      // 62, s32
constexpr size_t kOffsetCount = kOffsetLineAmount + 4;                       // 66, s16
static_assert(kOffsetCount + 2 == kOffsetDate);

// --- ticket record, both protocols -------------------------------------------------------
constexpr size_t kOffsetTicketAmount = 4;       // s32
constexpr size_t kOffsetCashSum = 58;           // s32
constexpr size_t kOffsetDiscountAmount = kOffsetCashSum + 4;      // 62, s32
constexpr size_t kOffsetRounding = kOffsetDiscountAmount + 4;     // 66, s16
static_assert(kOffsetRounding + 2 == kOffsetDate);

// New protocol only.
constexpr size_t kOffsetDiscountPay = 12;       // s32
constexpr size_t kOffsetMemberNo = kOffsetDiscountPay + 4;        // 16
constexpr size_t kMemberNoWidth = 20;

// Old protocol only: five payment amounts, the flags saying which are present, and the
// remaining money of payments 4 and 5.
constexpr size_t kOffsetOldPayments = 18;       // 5 x s32, payment k at 18 + 4 (k - 1)
constexpr int kOldPaymentCount = 5;
constexpr size_t kOffsetOldPaymentFlags = 80;   // bit k - 1 for payment k
constexpr size_t kOffsetOldRemain4 = 96;        // s16
constexpr size_t kOffsetOldRemain5 = kOffsetOldRemain4 + 2;       // 98, s32
constexpr size_t kOldRecordSize = kOffsetOldRemain5 + 4;          // 102
static_assert(kOffsetOldPayments + 4 * kOldPaymentCount <= kOffsetCashSum);

// --- payment record, new protocol: two slots ---------------------------------------------
constexpr size_t kCardNoWidth = 20;
constexpr size_t kSlotOffsetCardNo = 0;
constexpr size_t kSlotOffsetValue = kSlotOffsetCardNo + kCardNoWidth;  // 20, s32
constexpr size_t kSlotOffsetRemain = kSlotOffsetValue + 4;            // 24, s32
constexpr size_t kSlotOffsetSeqNo = kSlotOffsetRemain + 4;            // 28, s8
constexpr size_t kSlotOffsetMethod = kSlotOffsetSeqNo + 2;            // 30, s16
constexpr size_t kSlotSize = kSlotOffsetMethod + 2;                   // 32
constexpr size_t kOffsetSlot1 = 4;
constexpr size_t kOffsetSlot2 = kOffsetSlot1 + kSlotSize;             // 36
static_assert(kOffsetSlot2 + kSlotSize == kOffsetDate);
constexpr size_t kTradeNoWidth = 32;
constexpr size_t kOffsetTradeNo1 = 84;
constexpr size_t kOffsetTradeNo2 = kOffsetTradeNo1 + kTradeNoWidth;   // 116
constexpr size_t kNewRecordSize = kOffsetTradeNo2 + kTradeNoWidth;    // 148
constexpr size_t kNewMinimumPayload = 110;  // trade numbers only when the whole record came

}  // namespace vxn27::txn
