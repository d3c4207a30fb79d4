// Byte layouts of the transaction records Norvale scales push. Offsets are from the start
// of the payload, numbers little-endian. The fields every record has (sub-number, ticket
// number, date, operator, scale number at 76, record type at 83) and the item line fields
// up to the count sit where the standard records have them (realtime/transaction_layout.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "realtime/transaction_layout.h"

namespace vxn27::nvl {

enum class RecordType : uint8_t {
  Ticket = 1,       // and the odd types from 51
  PaymentMask = 5,
  Payment = 6,
  Marker9 = 9,      // these two carry no item: they set the sales type 10 or 11
  Marker12 = 12,
  PaidTicket = 20,  // a ticket with its single payment
};

// Shorter payloads are refused.
constexpr size_t kMinimumPayload = 140;

// --- ticket record (types 1, 20 and odd types from 51) -----------------------------------
constexpr size_t kOffsetPaidValues = 18;                  // 8 x s32, method k at 18 + 4 (k - 1)
constexpr int kPaidValueMethods = 8;
constexpr size_t kOffsetNoCashSum = kOffsetPaidValues + 4 * kPaidValueMethods + 4;  // 54, s32
static_assert(kOffsetNoCashSum + 4 == txn::kOffsetCashSum);
constexpr size_t kOffsetSellType = txn::kOffsetScaleStore + 2;   // 78, u16
constexpr size_t kOffsetPaymentFlags = kOffsetSellType + 2;      // 80, u16: bit k - 1 for method k
constexpr int kFlaggedMethods = 9;
constexpr size_t kOffsetRemainMoney = 88;                        // s32 (type 20)
constexpr size_t kOffsetManualConfirm = 96;                      // u16 (type 20)
constexpr size_t kOffsetPaidValue9 = kOffsetManualConfirm + 2;   // 98, s32
constexpr size_t kOffsetPaymentMethod = kOffsetPaidValue9 + 4;   // 102, s32 (type 20): 0 no payment
constexpr size_t kOffsetMemberNo = kOffsetPaymentMethod + 4;     // 106
constexpr size_t kMemberNoWidth = 16;
constexpr size_t kOffsetTicketReserve = kOffsetMemberNo + kMemberNoWidth;  // 122
constexpr size_t kReserveWidth = 8;
constexpr size_t kTicketRecordSize = kOffsetTicketReserve + kReserveWidth;  // 130
static_assert(kTicketRecordSize <= kMinimumPayload);

// --- item line record (every other type) --------------------------------------------------
// Item, prices, weight, amount and count as in the standard record; no price rule flag.
constexpr size_t kOffsetTareType = 89;                           // u8: 1, 2 or 3, else none
constexpr size_t kOffsetTareWeight = kOffsetTareType + 1;        // 90, s32 in grams
constexpr size_t kOffsetLineReserve = kOffsetTicketReserve;      // 122
constexpr size_t kLineRecordSize = kOffsetLineReserve + kReserveWidth;  // 130
static_assert(kOffsetTareWeight + 4 <= kOffsetLineReserve);

// --- payment record (type 6): three slots --------------------------------------------------
constexpr size_t kCardNoWidth = 16;
constexpr size_t kSlotOffsetCardNo = 0;
constexpr size_t kSlotOffsetValue = kSlotOffsetCardNo + kCardNoWidth;  // 16, s32
constexpr size_t kSlotOffsetMethod = kSlotOffsetValue + 5;            // 21, u8 character, 0 empty
constexpr size_t kSlotOffsetRemain = kSlotOffsetMethod + 1;           // 22, s32
constexpr size_t kSlotOffsetBizDiscount = kSlotOffsetRemain + 4;      // 26, s32
constexpr size_t kSlotOffsetPayDiscount = kSlotOffsetBizDiscount + 4; // 30, s32
constexpr size_t kSlotOffsetManualConfirm = kSlotOffsetPayDiscount + 4;  // 34, u8
constexpr size_t kSlotSize = kSlotOffsetManualConfirm + 2;            // 36
constexpr size_t kOffsetSlot1 = 4;
constexpr size_t kOffsetSlot2 = kOffsetSlot1 + kSlotSize;             // 40
constexpr size_t kOffsetSlot3 = 84;                                   // past the record type
static_assert(kOffsetSlot2 + kSlotSize == txn::kOffsetScaleStore);
static_assert(txn::kOffsetRecordType < kOffsetSlot3);
// The method number is the character's code less 55: 'A' is method 10.
constexpr int kMethodCharacterBase = 55;
constexpr size_t kOffsetPaymentReserve = kOffsetSlot3 + kSlotSize;    // 120
constexpr size_t kOffsetPaymentDate = kOffsetPaymentReserve + kReserveWidth;  // 128
constexpr size_t kOffsetPaymentUserNo = kOffsetPaymentDate + txn::kDateWidth;  // 134, u16
constexpr size_t kPaymentRecordSize = kOffsetPaymentUserNo + 2;       // 136
static_assert(kPaymentRecordSize <= kMinimumPayload);

// --- payment mask record (type 5) ----------------------------------------------------------
constexpr size_t kOffsetMask = 4;                                     // u32: bit b for method b + 10
constexpr size_t kOffsetMaskValues = kOffsetMask + 4;                 // 8: 12 x s32, bit b at 8 + 4 b
constexpr int kMaskValueBits = 12;
constexpr int kMaskExtraBit = 16;                                     // method 26
constexpr size_t kOffsetMaskExtraValue = 88;                          // s32
constexpr int kMaskMethodBase = 10;
constexpr size_t kOffsetMaskReserve = kOffsetPaymentReserve;          // 120
static_assert(kOffsetMaskValues + 4 * kMaskValueBits <= txn::kOffsetDate);

// The longest layout: every record is read through a copy of this many bytes.
constexpr size_t kRecordSize = kPaymentRecordSize;
static_assert(kTicketRecordSize <= kRecordSize && kLineRecordSize <= kRecordSize);

}  // namespace vxn27::nvl
