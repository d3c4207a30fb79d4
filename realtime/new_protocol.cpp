// The new transaction protocol: ticket records (type 1 and odd types from 51), payment
// records (type 6) and item line records (every other type).
#include <array>

#include "realtime/protocol.h"

namespace rt = vxn27::rt;
namespace txn = vxn27::txn;

namespace {

// Turns one transaction record of the new protocol into changes on a ticket. Parse picks the
// reader by record type: ticket records fill totals, member and discount, payment records append
// one or two payments, and the rest become an item line. The constructor hands the base class the
// sizes and the reply kind that set this protocol apart. Fields are read at fixed offsets, and
// finished payments and lines pass to the ticket.
constexpr EPriceRuleType kNoPriceRule{0};
constexpr EPriceRuleType kPriceRuleApplied{2};

// Passed to ApplyLineSales, which the old protocol calls too with other values; a difference
// between the protocols' item lines belongs here.
constexpr vxn27::LineRules kNewLineRules{
    .marksSellType = true, .unsignsReturns = true, .salesOf100To120 = ETicketType{110}};

// Where one payment's fields start. The trade number has an offset of its own because it does not
// lie at a fixed distance within the slot.
struct PaymentSlot {
  size_t offset;
  size_t tradeNoOffset;
};
constexpr std::array<PaymentSlot, 2> kPaymentSlots = {{{txn::kOffsetSlot1, txn::kOffsetTradeNo1},
                                                       {txn::kOffsetSlot2, txn::kOffsetTradeNo2}}};

}  // namespace

// The minimum payload and the record size are separate values, so a reader must check Received
// before it uses fields at the record's end, as ParsePayment does.
CScaleN27NewRT::CScaleN27NewRT()
    : CScaleN27ProtocolRT({.logName = "VXScaleN27.CScaleN27NewRT",
                           .minimumPayload = txn::kNewMinimumPayload,
                           .recordSize = txn::kNewRecordSize,
                           .reply = rt::kNewProtocolReply}) {}

void CScaleN27NewRT::Parse(vxn27::TransactionRecord& record, CVXObjectTicket& ticket) {
  switch (txn::NewProtocolKind(record.RecordType())) {
    case txn::RecordKind::Ticket: return ParseTicket(record, ticket);
    case txn::RecordKind::Payment: return ParsePayment(record, ticket);
    case txn::RecordKind::ItemLine: return ParseRegistration(record, ticket);
  }
}

void CScaleN27NewRT::ParseTicket(vxn27::TransactionRecord& record, CVXObjectTicket& ticket) {
  vxn27::FillTicketTotals(record, ticket);
  ticket.MemberID(record.TextAt(txn::kOffsetMemberNo, txn::kMemberNoWidth).get());
  ticket.DiscountPay(record.MoneyAt(txn::kOffsetDiscountPay));
  vxn27::ApplyTicketSales(record, ticket);
}

void CScaleN27NewRT::ParseRegistration(vxn27::TransactionRecord& record, CVXObjectTicket& ticket) {
  CVXHostObject<CVXObjectTicketRegistration> line = vxn27::NewItemLine(record);
  vxn27::ApplyLineSales(record, kNewLineRules, *line, ticket);
  // Any nonzero byte counts as applied: 1 and 7 both give type 2.
  line->PriceRuleType(record.Reader().U8(txn::kOffsetPriceRule) != 0 ? kPriceRuleApplied : kNoPriceRule);
  // The line is moved away here, so everything that sets its fields must come before.
  vxn27::AttachLine(record, std::move(line), ticket);
}

// One payment for slot 1, and one for slot 2 when it names a payment method.
void CScaleN27NewRT::ParsePayment(vxn27::TransactionRecord& record, CVXObjectTicket& ticket) {
  vxn27::TransactionReader& reader = record.Reader();
  const bool hasTradeNumbers = record.Received() >= txn::kNewRecordSize;
  const _STSystemTime tradeTime = record.DateAt(txn::kOffsetDate);
  for (const PaymentSlot& slot : kPaymentSlots) {
    const int16_t method = reader.I16(slot.offset + txn::kSlotOffsetMethod);
    if (slot.offset == txn::kOffsetSlot2 && method <= 0) break;
    auto payment = vxn27::NewPayment(record, reader.I16(txn::kOffsetTicketNo), tradeTime);
    payment->CardNo(record.RawTextAt(slot.offset + txn::kSlotOffsetCardNo, txn::kCardNoWidth).get());
    payment->PaymentID(method);
    payment->PaymentValue(record.MoneyAt(slot.offset + txn::kSlotOffsetValue));
    payment->SeqNo(reader.I8(slot.offset + txn::kSlotOffsetSeqNo));
    payment->RemainMoney(record.MoneyAt(slot.offset + txn::kSlotOffsetRemain));
    if (hasTradeNumbers) payment->TradeNo(record.TextAt(slot.tradeNoOffset, txn::kTradeNoWidth).get());
    record.AssignFlowNo(*payment, record.RecordType());
    ticket.Payment()->push_back(payment.release());
  }
}
