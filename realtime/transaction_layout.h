// Byte layouts of the transaction records the scales push: the fields every record has,
// the item line (registration) record the two standard protocols share, the new protocol's
// ticket and payment records and the old protocol's ticket record. Offsets are from the
// start of the payload; numbers are little-endian. Each record kind lists its fields at
// the end, with the host property of the ticket the parser fills from each.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/record_fields.h"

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
constexpr size_t kCommonFieldsEnd = kOffsetRecordType + 1;  // 84

// Record type of the new protocol's payment records.
constexpr uint8_t kPaymentRecordType = 6;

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

// --- how each record type reads --------------------------------------------------------

enum class RecordKind : uint8_t { Ticket, ItemLine, Payment };

// Ticket records of the standard protocols: record type 1 and the odd types from 51.
constexpr bool IsTicketRecord(uint8_t recordType) { return recordType == 1 || (recordType >= 50 && recordType % 2 == 1); }

constexpr RecordKind NewProtocolKind(uint8_t recordType) {
  if (IsTicketRecord(recordType)) return RecordKind::Ticket;
  return recordType == kPaymentRecordType ? RecordKind::Payment : RecordKind::ItemLine;
}
constexpr RecordKind OldProtocolKind(uint8_t recordType) {
  return IsTicketRecord(recordType) ? RecordKind::Ticket : RecordKind::ItemLine;
}

// --- the fields of each record kind ------------------------------------------------------
// Properties are paths into the ticket the parser makes.

using F = FieldType;

// Ticket record of the new protocol.
inline constexpr RecordField kNewTicketFields[] = {
    {"SubNo", kOffsetSubNo, 2, F::U16, "SubNo"},
    {"TicketNo", kOffsetTicketNo, 2, F::U16, "TicketNo"},
    {"Amount", kOffsetTicketAmount, 4, F::I32, "Amount,TotalSum"},
    {"Reserved", kOffsetTicketAmount + 4, kOffsetDiscountPay - (kOffsetTicketAmount + 4), F::Reserved},
    {"DiscountPay", kOffsetDiscountPay, 4, F::I32, "DiscountPay"},
    {"MemberNo", kOffsetMemberNo, kMemberNoWidth, F::Text, "MemberID"},
    {"Reserved", kOffsetMemberNo + kMemberNoWidth, kOffsetCashSum - (kOffsetMemberNo + kMemberNoWidth), F::Reserved},
    {"CashSum", kOffsetCashSum, 4, F::I32, "CashSum"},
    {"DiscountAmount", kOffsetDiscountAmount, 4, F::I32, "DiscountAmount"},
    {"Rounding", kOffsetRounding, 2, F::I16, "RoundAmount"},
    {"Date", kOffsetDate, kDateWidth, F::Date, "ReceiptDate"},
    {"UserNo", kOffsetUserNo, 2, F::U16, "UserID"},
    {"ScaleStore", kOffsetScaleStore, 2, F::U16, "ScaleID,LocalStoreID"},
    {"Reserved", kOffsetLineKind, kOffsetRecordType - kOffsetLineKind, F::Reserved},
    {"RecordType", kOffsetRecordType, 1, F::U8, "SalesType"},
};
static_assert(TilesRecord(kNewTicketFields, kCommonFieldsEnd));

// Ticket record of the old protocol, with its five payments.
inline constexpr RecordField kOldTicketFields[] = {
    {"SubNo", kOffsetSubNo, 2, F::U16, "SubNo"},
    {"TicketNo", kOffsetTicketNo, 2, F::U16, "TicketNo"},
    {"Amount", kOffsetTicketAmount, 4, F::I32, "Amount,TotalSum"},
    {"Reserved", kOffsetTicketAmount + 4, kOffsetOldPayments - (kOffsetTicketAmount + 4), F::Reserved},
    {"Payment1", kOffsetOldPayments, 4, F::I32, "Payment/PaymentID=1/PaymentValue"},
    {"Payment2", kOffsetOldPayments + 4, 4, F::I32, "Payment/PaymentID=2/PaymentValue"},
    {"Payment3", kOffsetOldPayments + 8, 4, F::I32, "Payment/PaymentID=3/PaymentValue"},
    {"Payment4", kOffsetOldPayments + 12, 4, F::I32, "Payment/PaymentID=4/PaymentValue"},
    {"Payment5", kOffsetOldPayments + 16, 4, F::I32, "Payment/PaymentID=5/PaymentValue"},
    {"Reserved", kOffsetOldPayments + 4 * kOldPaymentCount, kOffsetCashSum - (kOffsetOldPayments + 4 * kOldPaymentCount),
     F::Reserved},
    {"CashSum", kOffsetCashSum, 4, F::I32, "CashSum"},
    {"DiscountAmount", kOffsetDiscountAmount, 4, F::I32, "DiscountAmount"},
    {"Rounding", kOffsetRounding, 2, F::I16, "RoundAmount"},
    {"Date", kOffsetDate, kDateWidth, F::Date, "ReceiptDate"},
    {"UserNo", kOffsetUserNo, 2, F::U16, "UserID"},
    {"ScaleStore", kOffsetScaleStore, 2, F::U16, "ScaleID,LocalStoreID"},
    {"Reserved", kOffsetLineKind, kOffsetOldPaymentFlags - kOffsetLineKind, F::Reserved},
    {"PaymentFlags", kOffsetOldPaymentFlags, 1, F::U8},
    {"Reserved", kOffsetOldPaymentFlags + 1, kOffsetRecordType - (kOffsetOldPaymentFlags + 1), F::Reserved},
    {"RecordType", kOffsetRecordType, 1, F::U8, "SalesType"},
    {"Reserved", kCommonFieldsEnd, kOffsetOldRemain4 - kCommonFieldsEnd, F::Reserved},
    {"Remain4", kOffsetOldRemain4, 2, F::I16, "Payment/PaymentID=4/RemainMoney"},
    {"Remain5", kOffsetOldRemain5, 4, F::I32, "Payment/PaymentID=5/RemainMoney"},
};
static_assert(TilesRecord(kOldTicketFields, kOldRecordSize));

// Item line record up to the price rule flag, which only the new protocol reads.
inline constexpr std::array<RecordField, 5> kLineHeadFields = {{
    {"SubNo", kOffsetSubNo, 2, F::U16, "Registration/0/SubNo"},
    {"TicketNo", kOffsetTicketNo, 2, F::U16, "Registration/0/TicketNo"},
    {"PluNo", kOffsetPluNo, 4, F::I32, "Registration/0/PLU/Value"},
    {"AlternativeItem", kOffsetAlternativeItem, kAlternativeItemWidth, F::Text, "Registration/0/AlternativeItemID"},
    {"Description", kOffsetDescription, kDescriptionWidth, F::Text, "Registration/0/Description"},
}};
inline constexpr std::array<RecordField, 1> kPriceRuleField = {{
    {"PriceRule", kOffsetPriceRule, 1, F::U8, "Registration/0/PriceRuleType"},
}};
inline constexpr std::array<RecordField, 1> kUnreadPriceRuleField = {{
    {"Reserved", kOffsetPriceRule, 1, F::Reserved},
}};
// The item line record from the base price on.
inline constexpr std::array<RecordField, 11> kLineTailFields = {{
    {"BasePrice", kOffsetBasePrice, 4, F::I32, "Registration/0/BasePrice/BasePrice"},
    {"UnitPrice", kOffsetUnitPrice, 4, F::I32, "Registration/0/BasePrice/UnitPrice"},
    {"Weight", kOffsetWeight, 4, F::I32, "Registration/0/Weight/Value"},
    {"Amount", kOffsetLineAmount, 4, F::I32, "Registration/0/Amount"},
    {"Count", kOffsetCount, 2, F::I16, "Registration/0/Count"},
    {"Date", kOffsetDate, kDateWidth, F::Date, "Registration/0/TradeDate"},
    {"UserNo", kOffsetUserNo, 2, F::U16, "Registration/0/UserID"},
    {"ScaleStore", kOffsetScaleStore, 2, F::U16, "Registration/0/ScaleID,Registration/0/LocalStoreID"},
    {"LineKind", kOffsetLineKind, 2, F::U16, "Registration/0/VoidType,Registration/0/SellType"},
    {"Reserved", kOffsetLineKind + 2, kOffsetRecordType - (kOffsetLineKind + 2), F::Reserved},
    {"RecordType", kOffsetRecordType, 1, F::U8, "Registration/0/SalesType"},
}};
inline constexpr auto kNewLineFields = JoinFields(kLineHeadFields, kPriceRuleField, kLineTailFields);
inline constexpr auto kOldLineFields = JoinFields(kLineHeadFields, kUnreadPriceRuleField, kLineTailFields);
static_assert(TilesRecord(kNewLineFields, kCommonFieldsEnd) && TilesRecord(kOldLineFields, kCommonFieldsEnd));

// Payment record of the new protocol: the second slot makes a payment only when it names
// a method.
inline constexpr std::array<RecordField, 6> kPaymentSlotFields = {{
    {"CardNo", kSlotOffsetCardNo, kCardNoWidth, F::Bytes, "Payment/#/CardNo"},
    {"Value", kSlotOffsetValue, 4, F::I32, "Payment/#/PaymentValue"},
    {"Remain", kSlotOffsetRemain, 4, F::I32, "Payment/#/RemainMoney"},
    {"SeqNo", kSlotOffsetSeqNo, 1, F::I8, "Payment/#/SeqNo"},
    {"Reserved", kSlotOffsetSeqNo + 1, kSlotOffsetMethod - (kSlotOffsetSeqNo + 1), F::Reserved},
    {"Method", kSlotOffsetMethod, 2, F::I16, "Payment/#/PaymentID"},
}};
static_assert(TilesRecord(kPaymentSlotFields, kSlotSize));
constexpr std::array<RecordField, 6> SecondSlotFields() {
  std::array<RecordField, 6> fields = SlotFields(kPaymentSlotFields, kOffsetSlot2, 2);
  fields.back().role = FieldRole::SlotPresence;
  return fields;
}
inline constexpr std::array<RecordField, 2> kPaymentNumberFields = {{
    {"SubNo", kOffsetSubNo, 2, F::U16, "Payment/0/SubNo"},
    {"TicketNo", kOffsetTicketNo, 2, F::I16, "Payment/0/TicketNo"},
}};
inline constexpr std::array<RecordField, 7> kPaymentTailFields = {{
    {"Date", kOffsetDate, kDateWidth, F::Date, "Payment/0/TradeTime"},
    {"UserNo", kOffsetUserNo, 2, F::U16, "Payment/0/UserID"},
    {"ScaleStore", kOffsetScaleStore, 2, F::U16, "Payment/0/ScaleID,Payment/0/LocalStoreID"},
    {"Reserved", kOffsetLineKind, kOffsetRecordType - kOffsetLineKind, F::Reserved},
    {"RecordType", kOffsetRecordType, 1, F::U8},
    {"TradeNo1", kOffsetTradeNo1, kTradeNoWidth, F::Text, "Payment/0/TradeNo"},
    {"TradeNo2", kOffsetTradeNo2, kTradeNoWidth, F::Text, "Payment/1/TradeNo"},
}};
inline constexpr auto kNewPaymentFields = JoinFields(kPaymentNumberFields, SlotFields(kPaymentSlotFields, kOffsetSlot1, 1),
                                                     SecondSlotFields(), kPaymentTailFields);
static_assert(TilesRecord(kNewPaymentFields, kNewRecordSize));

constexpr std::span<const RecordField> NewProtocolFields(RecordKind kind) {
  switch (kind) {
    case RecordKind::Ticket: return kNewTicketFields;
    case RecordKind::Payment: return kNewPaymentFields;
    default: return kNewLineFields;
  }
}
constexpr std::span<const RecordField> OldProtocolFields(RecordKind kind) {
  return kind == RecordKind::Ticket ? std::span<const RecordField>(kOldTicketFields) : kOldLineFields;
}

}  // namespace vxn27::txn
