// Byte layouts of the transaction records Norvale scales push. Offsets are from the start
// of the payload, numbers little-endian. The fields every record has (sub-number, ticket
// number, date, operator, scale number at 76, record type at 83) and the item line fields
// up to the count sit where the standard records have them (realtime/transaction_layout.h).
// Each record kind lists its fields at the end, with the host property of the ticket the
// parser fills from each.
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

enum class RecordKind : uint8_t { Ticket, PaidTicket, ItemLine, MarkerLine, Payment, PaymentMask };

constexpr RecordKind RecordKindOf(uint8_t type) {
  if (type == static_cast<uint8_t>(RecordType::PaidTicket)) return RecordKind::PaidTicket;
  if (txn::IsTicketRecord(type)) return RecordKind::Ticket;
  if (type == static_cast<uint8_t>(RecordType::Payment)) return RecordKind::Payment;
  if (type == static_cast<uint8_t>(RecordType::PaymentMask)) return RecordKind::PaymentMask;
  if (type == static_cast<uint8_t>(RecordType::Marker9) || type == static_cast<uint8_t>(RecordType::Marker12))
    return RecordKind::MarkerLine;
  return RecordKind::ItemLine;
}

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

// --- the fields of each record kind ------------------------------------------------------
// Properties are paths into the ticket the parser makes.

using F = FieldType;
constexpr size_t kPaidValuesEnd = kOffsetPaidValues + 4 * kPaidValueMethods;  // 50
constexpr size_t kMaskValuesEnd = kOffsetMaskValues + 4 * kMaskValueBits;     // 56

// The numbers, amount and date of a ticket record, and what follows its payment fields.
inline constexpr std::array<RecordField, 3> kTicketNumberFields = {{
    {"SubNo", txn::kOffsetSubNo, 2, F::U16, "SubNo"},
    {"TicketNo", txn::kOffsetTicketNo, 2, F::U16, "TicketNo"},
    {"Amount", txn::kOffsetTicketAmount, 4, F::I32, "Amount,TotalSum"},
}};
inline constexpr std::array<RecordField, 8> kTicketTotalFields = {{
    {"NoCashSum", kOffsetNoCashSum, 4, F::I32, "NoCashSum"},
    {"CashSum", txn::kOffsetCashSum, 4, F::I32, "CashSum"},
    {"DiscountAmount", txn::kOffsetDiscountAmount, 4, F::I32, "DiscountAmount"},
    {"Rounding", txn::kOffsetRounding, 2, F::I16, "RoundAmount"},
    {"Date", txn::kOffsetDate, txn::kDateWidth, F::Date, "ReceiptDate"},
    {"UserNo", txn::kOffsetUserNo, 2, F::U16, "UserID"},
    {"ScaleNo", txn::kOffsetScaleStore, 2, F::U16, "ScaleID"},
    {"SellType", kOffsetSellType, 2, F::U16, "SellType"},
}};
inline constexpr std::array<RecordField, 2> kTicketTextFields = {{
    {"MemberNo", kOffsetMemberNo, kMemberNoWidth, F::Text, "MemberID"},
    {"Reserve", kOffsetTicketReserve, kReserveWidth, F::Text, "StringBak3"},
}};

// Ticket records of types 1 and the odd types from 51: a payment per method flagged.
inline constexpr std::array<RecordField, 10> kFlaggedPaymentFields = {{
    {"Reserved", txn::kOffsetTicketAmount + 4, kOffsetPaidValues - (txn::kOffsetTicketAmount + 4), F::Reserved},
    {"Paid1", kOffsetPaidValues, 4, F::I32, "Payment/PaymentID=1/PaymentValue"},
    {"Paid2", kOffsetPaidValues + 4, 4, F::I32, "Payment/PaymentID=2/PaymentValue"},
    {"Paid3", kOffsetPaidValues + 8, 4, F::I32, "Payment/PaymentID=3/PaymentValue"},
    {"Paid4", kOffsetPaidValues + 12, 4, F::I32, "Payment/PaymentID=4/PaymentValue"},
    {"Paid5", kOffsetPaidValues + 16, 4, F::I32, "Payment/PaymentID=5/PaymentValue"},
    {"Paid6", kOffsetPaidValues + 20, 4, F::I32, "Payment/PaymentID=6/PaymentValue"},
    {"Paid7", kOffsetPaidValues + 24, 4, F::I32, "Payment/PaymentID=7/PaymentValue"},
    {"Paid8", kOffsetPaidValues + 28, 4, F::I32, "Payment/PaymentID=8/PaymentValue"},
    {"Reserved", kPaidValuesEnd, kOffsetNoCashSum - kPaidValuesEnd, F::Reserved},
}};
inline constexpr std::array<RecordField, 6> kFlaggedTailFields = {{
    {"PaymentFlags", kOffsetPaymentFlags, 2, F::U16},
    {"Reserved", kOffsetPaymentFlags + 2, txn::kOffsetRecordType - (kOffsetPaymentFlags + 2), F::Reserved},
    {"RecordType", txn::kOffsetRecordType, 1, F::U8, "SalesType"},
    {"Reserved", txn::kCommonFieldsEnd, kOffsetPaidValue9 - txn::kCommonFieldsEnd, F::Reserved},
    {"Paid9", kOffsetPaidValue9, 4, F::I32, "Payment/PaymentID=9/PaymentValue"},
    {"Reserved", kOffsetPaidValue9 + 4, kOffsetMemberNo - (kOffsetPaidValue9 + 4), F::Reserved},
}};
inline constexpr auto kTicketFields =
    JoinFields(kTicketNumberFields, kFlaggedPaymentFields, kTicketTotalFields, kFlaggedTailFields, kTicketTextFields);
static_assert(TilesRecord(kTicketFields, kTicketRecordSize));

// Ticket record of type 20, with its single payment.
inline constexpr std::array<RecordField, 1> kPaidTicketGapFields = {{
    {"Reserved", txn::kOffsetTicketAmount + 4, kOffsetNoCashSum - (txn::kOffsetTicketAmount + 4), F::Reserved},
}};
inline constexpr std::array<RecordField, 8> kPaidTicketTailFields = {{
    {"Reserved", kOffsetPaymentFlags, txn::kOffsetRecordType - kOffsetPaymentFlags, F::Reserved},
    {"RecordType", txn::kOffsetRecordType, 1, F::U8, "SalesType"},
    {"Reserved", txn::kCommonFieldsEnd, kOffsetRemainMoney - txn::kCommonFieldsEnd, F::Reserved},
    {"RemainMoney", kOffsetRemainMoney, 4, F::I32, "Payment/0/RemainMoney"},
    {"Reserved", kOffsetRemainMoney + 4, kOffsetManualConfirm - (kOffsetRemainMoney + 4), F::Reserved},
    {"ManualConfirm", kOffsetManualConfirm, 2, F::U16, "Payment/0/ManualConfirmFlag"},
    {"Reserved", kOffsetManualConfirm + 2, kOffsetPaymentMethod - (kOffsetManualConfirm + 2), F::Reserved},
    {"PaymentMethod", kOffsetPaymentMethod, 4, F::I32, "Payment/0/PaymentID"},
}};
inline constexpr auto kPaidTicketFields =
    JoinFields(kTicketNumberFields, kPaidTicketGapFields, kTicketTotalFields, kPaidTicketTailFields, kTicketTextFields);
static_assert(TilesRecord(kPaidTicketFields, kTicketRecordSize));

// Item line record: the standard line without its price rule flag, then the tare.
inline constexpr std::array<RecordField, 5> kTareFields = {{
    {"Reserved", txn::kCommonFieldsEnd, kOffsetTareType - txn::kCommonFieldsEnd, F::Reserved},
    {"TareType", kOffsetTareType, 1, F::U8, "Registration/0/TareWeight/Type"},
    {"TareWeight", kOffsetTareWeight, 4, F::I32, "Registration/0/TareWeight/Value"},
    {"Reserved", kOffsetTareWeight + 4, kOffsetLineReserve - (kOffsetTareWeight + 4), F::Reserved},
    {"Reserve", kOffsetLineReserve, kReserveWidth, F::Text, "Registration/0/StringBak3"},
}};
inline constexpr auto kLineFields = JoinFields(txn::kOldLineFields, kTareFields);
static_assert(TilesRecord(kLineFields, kLineRecordSize));

// Types 9 and 12: a line without an item.
inline constexpr RecordField kMarkerLineFields[] = {
    {"SubNo", txn::kOffsetSubNo, 2, F::U16, "Registration/0/SubNo"},
    {"TicketNo", txn::kOffsetTicketNo, 2, F::U16, "Registration/0/TicketNo"},
    {"Reserved", txn::kOffsetPluNo, txn::kOffsetDescription - txn::kOffsetPluNo, F::Reserved},
    {"Description", txn::kOffsetDescription, txn::kDescriptionWidth, F::Text, "Registration/0/Description"},
    {"Reserved", txn::kOffsetPriceRule, txn::kOffsetDate - txn::kOffsetPriceRule, F::Reserved},
    {"Date", txn::kOffsetDate, txn::kDateWidth, F::Date, "Registration/0/TradeDate"},
    {"UserNo", txn::kOffsetUserNo, 2, F::U16, "Registration/0/UserID"},
    {"ScaleNo", txn::kOffsetScaleStore, 2, F::U16, "Registration/0/ScaleID"},
    {"Reserved", txn::kOffsetLineKind, txn::kOffsetRecordType - txn::kOffsetLineKind, F::Reserved},
    {"RecordType", txn::kOffsetRecordType, 1, F::U8, "Registration/0/SalesType"},
    {"Reserved", txn::kCommonFieldsEnd, kOffsetLineReserve - txn::kCommonFieldsEnd, F::Reserved},
    {"Reserve", kOffsetLineReserve, kReserveWidth, F::Text, "Registration/0/StringBak3"},
};
static_assert(TilesRecord(kMarkerLineFields, kLineRecordSize));

// Payment record (type 6): three slots, each a payment when it names a method.
inline constexpr std::array<RecordField, 9> kPaymentSlotFields = {{
    {"CardNo", kSlotOffsetCardNo, kCardNoWidth, F::Bytes, "Payment/#/CardNo"},
    {"Value", kSlotOffsetValue, 4, F::I32, "Payment/#/PaymentValue"},
    {"Reserved", kSlotOffsetValue + 4, kSlotOffsetMethod - (kSlotOffsetValue + 4), F::Reserved},
    {"Method", kSlotOffsetMethod, 1, F::U8, "Payment/#/PaymentID", FieldRole::SlotPresence},
    {"Remain", kSlotOffsetRemain, 4, F::I32, "Payment/#/RemainMoney"},
    {"BizDiscount", kSlotOffsetBizDiscount, 4, F::I32, "Payment/#/BizDiscount"},
    {"PayDiscount", kSlotOffsetPayDiscount, 4, F::I32, "Payment/#/PayDiscount"},
    {"ManualConfirm", kSlotOffsetManualConfirm, 1, F::U8, "Payment/#/ManualConfirmFlag"},
    {"Reserved", kSlotOffsetManualConfirm + 1, kSlotSize - (kSlotOffsetManualConfirm + 1), F::Reserved},
}};
static_assert(TilesRecord(kPaymentSlotFields, kSlotSize));
inline constexpr std::array<RecordField, 2> kPaymentNumberFields = {{
    {"SubNo", txn::kOffsetSubNo, 2, F::U16, "Payment/0/SubNo"},
    {"TicketNo", txn::kOffsetTicketNo, 2, F::I16, "Payment/0/TicketNo"},
}};
inline constexpr std::array<RecordField, 3> kPaymentMiddleFields = {{
    {"ScaleNo", txn::kOffsetScaleStore, 2, F::U16, "Payment/0/ScaleID"},
    {"Reserved", txn::kOffsetLineKind, txn::kOffsetRecordType - txn::kOffsetLineKind, F::Reserved},
    {"RecordType", txn::kOffsetRecordType, 1, F::U8},
}};
inline constexpr std::array<RecordField, 3> kPaymentTailFields = {{
    {"Reserve", kOffsetPaymentReserve, kReserveWidth, F::Text, "Payment/0/StringBak3"},
    {"Date", kOffsetPaymentDate, txn::kDateWidth, F::Date, "Payment/0/TradeTime"},
    {"UserNo", kOffsetPaymentUserNo, 2, F::U16, "Payment/0/UserID"},
}};
inline constexpr auto kPaymentFields =
    JoinFields(kPaymentNumberFields, SlotFields(kPaymentSlotFields, kOffsetSlot1, 1),
               SlotFields(kPaymentSlotFields, kOffsetSlot2, 2), kPaymentMiddleFields,
               SlotFields(kPaymentSlotFields, kOffsetSlot3, 3), kPaymentTailFields);
static_assert(TilesRecord(kPaymentFields, kPaymentRecordSize));

// Payment mask record (type 5): a payment per bit set, methods 10 to 21 and 26.
inline constexpr RecordField kPaymentMaskFields[] = {
    {"SubNo", txn::kOffsetSubNo, 2, F::U16, "Payment/0/SubNo"},
    {"TicketNo", txn::kOffsetTicketNo, 2, F::I16, "Payment/0/TicketNo"},
    {"Mask", kOffsetMask, 4, F::U32},
    {"Paid10", kOffsetMaskValues, 4, F::I32, "Payment/PaymentID=10/PaymentValue"},
    {"Paid11", kOffsetMaskValues + 4, 4, F::I32, "Payment/PaymentID=11/PaymentValue"},
    {"Paid12", kOffsetMaskValues + 8, 4, F::I32, "Payment/PaymentID=12/PaymentValue"},
    {"Paid13", kOffsetMaskValues + 12, 4, F::I32, "Payment/PaymentID=13/PaymentValue"},
    {"Paid14", kOffsetMaskValues + 16, 4, F::I32, "Payment/PaymentID=14/PaymentValue"},
    {"Paid15", kOffsetMaskValues + 20, 4, F::I32, "Payment/PaymentID=15/PaymentValue"},
    {"Paid16", kOffsetMaskValues + 24, 4, F::I32, "Payment/PaymentID=16/PaymentValue"},
    {"Paid17", kOffsetMaskValues + 28, 4, F::I32, "Payment/PaymentID=17/PaymentValue"},
    {"Paid18", kOffsetMaskValues + 32, 4, F::I32, "Payment/PaymentID=18/PaymentValue"},
    {"Paid19", kOffsetMaskValues + 36, 4, F::I32, "Payment/PaymentID=19/PaymentValue"},
    {"Paid20", kOffsetMaskValues + 40, 4, F::I32, "Payment/PaymentID=20/PaymentValue"},
    {"Paid21", kOffsetMaskValues + 44, 4, F::I32, "Payment/PaymentID=21/PaymentValue"},
    {"Reserved", kMaskValuesEnd, txn::kOffsetDate - kMaskValuesEnd, F::Reserved},
    {"Date", txn::kOffsetDate, txn::kDateWidth, F::Date, "Payment/0/TradeTime"},
    {"UserNo", txn::kOffsetUserNo, 2, F::U16, "Payment/0/UserID"},
    {"ScaleNo", txn::kOffsetScaleStore, 2, F::U16, "Payment/0/ScaleID"},
    {"Reserved", txn::kOffsetLineKind, txn::kOffsetRecordType - txn::kOffsetLineKind, F::Reserved},
    {"RecordType", txn::kOffsetRecordType, 1, F::U8},
    {"Reserved", txn::kCommonFieldsEnd, kOffsetMaskExtraValue - txn::kCommonFieldsEnd, F::Reserved},
    {"Paid26", kOffsetMaskExtraValue, 4, F::I32, "Payment/PaymentID=26/PaymentValue"},
    {"Reserved", kOffsetMaskExtraValue + 4, kOffsetMaskReserve - (kOffsetMaskExtraValue + 4), F::Reserved},
    {"Reserve", kOffsetMaskReserve, kReserveWidth, F::Text, "Payment/0/StringBak3"},
};
static_assert(TilesRecord(kPaymentMaskFields, kOffsetMaskReserve + kReserveWidth));

constexpr std::span<const RecordField> FieldsOf(RecordKind kind) {
  switch (kind) {
    case RecordKind::Ticket: return kTicketFields;
    case RecordKind::PaidTicket: return kPaidTicketFields;
    case RecordKind::MarkerLine: return kMarkerLineFields;
    case RecordKind::Payment: return kPaymentFields;
    case RecordKind::PaymentMask: return kPaymentMaskFields;
    default: return kLineFields;
  }
}

}  // namespace vxn27::nvl
