// The new transaction protocol: ticket records (type 1 and odd types from 51), payment
// records (type 6) and item line records (every other type).
#include <array>

#include "realtime/protocol.h"
#include "realtime/transaction_key.h"

using namespace vxn27;

namespace {

constexpr uint8_t kPaymentRecord = 6;
constexpr EPriceRuleType kNoPriceRule{0};
constexpr EPriceRuleType kPriceRuleApplied{2};

constexpr LineRules kNewLineRules{
    .marksSellType = true, .unsignsReturns = true, .salesOf100To120 = ETicketType{110}};

struct PaymentSlot {
  size_t offset;
  size_t tradeNoOffset;
};
constexpr std::array<PaymentSlot, 2> kPaymentSlots = {{{txn::kOffsetSlot1, txn::kOffsetTradeNo1},
                                                       {txn::kOffsetSlot2, txn::kOffsetTradeNo2}}};

}  // namespace

CScaleN27NewRT::CScaleN27NewRT()
    : CScaleN27ProtocolRT({"VXScaleN27.CScaleN27NewRT", txn::kNewMinimumPayload, txn::kNewRecordSize,
                           rt::kNewProtocolReply}) {}

void CScaleN27NewRT::Parse(TransactionRecord& record, CVXObjectTicket& ticket) {
  const uint8_t recordType = record.RecordType();
  if (IsTicketRecord(recordType)) ParseTicket(record, ticket);
  else if (recordType == kPaymentRecord) ParsePayment(record, ticket);
  else ParseRegistration(record, ticket);
}

void CScaleN27NewRT::ParseTicket(TransactionRecord& record, CVXObjectTicket& ticket) {
  FillTicketTotals(record, ticket);
  ticket.MemberID(record.TextAt(txn::kOffsetMemberNo, txn::kMemberNoWidth).get());
  ticket.DiscountPay(record.MoneyAt(txn::kOffsetDiscountPay));
  ApplyTicketSales(record, ticket);
}

void CScaleN27NewRT::ParseRegistration(TransactionRecord& record, CVXObjectTicket& ticket) {
  std::unique_ptr<CVXObjectTicketRegistration> line = NewItemLine(record);
  ApplyLineSales(record, kNewLineRules, *line, ticket);
  line->PriceRuleType(record.Reader().U8(txn::kOffsetPriceRule) != 0 ? kPriceRuleApplied : kNoPriceRule);
  AttachLine(record, std::move(line), ticket);
}

// One payment for slot 1, and one for slot 2 when it names a payment method.
void CScaleN27NewRT::ParsePayment(TransactionRecord& record, CVXObjectTicket& ticket) {
  RecordReader& reader = record.Reader();
  const bool hasTradeNumbers = record.Received() >= txn::kNewRecordSize;
  const _STSystemTime tradeTime = record.DateAt(txn::kOffsetDate);
  PaymentKeys keys(record.RecordType());
  for (const PaymentSlot& slot : kPaymentSlots) {
    const int16_t method = reader.I16(slot.offset + txn::kSlotOffsetMethod);
    if (slot.offset == txn::kOffsetSlot2 && method <= 0) break;
    auto payment = NewPayment(record, reader.I16(txn::kOffsetTicketNo), tradeTime);
    payment->CardNo(record.RawTextAt(slot.offset + txn::kSlotOffsetCardNo, txn::kCardNoWidth).get());
    payment->PaymentID(method);
    payment->PaymentValue(record.MoneyAt(slot.offset + txn::kSlotOffsetValue));
    payment->SeqNo(reader.I8(slot.offset + txn::kSlotOffsetSeqNo));
    payment->RemainMoney(record.MoneyAt(slot.offset + txn::kSlotOffsetRemain));
    if (hasTradeNumbers) payment->TradeNo(record.TextAt(slot.tradeNoOffset, txn::kTradeNoWidth).get());
    keys.Assign(*payment);
    ticket.Payment()->push_back(payment.release());
  }
}
