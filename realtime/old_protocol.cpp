// The old transaction protocol (version 356): ticket records (type 1 and odd types from
// 51) carry up to five payments; every other record type is an item line.
#include "realtime/protocol.h"

namespace rt = vxn27::rt;
namespace txn = vxn27::txn;

namespace {

// Turns one record of the old protocol into changes on a ticket, where payments travel inside the
// ticket record instead of in records of their own. Parse therefore knows only two cases, ticket
// and item line. This constant is the type given to AssignFlowNo for those payments, as the
// record's own type is that of a ticket.
constexpr int32_t kPaymentKind = 6;

constexpr vxn27::LineRules kOldLineRules{
    .marksSellType = false, .unsignsReturns = false, .salesOf100To120 = ETicketType{50}};

}  // namespace

// Minimum and full size are the same here, so no field is optional by length.
CScaleN27OldRT::CScaleN27OldRT()
    : CScaleN27ProtocolRT({.logName = "VXScaleN27.CScaleN27OldRT",
                           .minimumPayload = txn::kOldRecordSize,
                           .recordSize = txn::kOldRecordSize,
                           .reply = rt::kOldProtocolReply}) {}

void CScaleN27OldRT::Parse(vxn27::TransactionRecord& record, CVXObjectTicket& ticket) {
  if (txn::OldProtocolKind(record.RecordType()) == txn::RecordKind::Ticket) ParseTicket(record, ticket);
  else ParseRegistration(record, ticket);
}

void CScaleN27OldRT::ParseTicket(vxn27::TransactionRecord& record, CVXObjectTicket& ticket) {
  vxn27::TransactionReader& reader = record.Reader();
  vxn27::FillTicketTotals(record, ticket);
  const uint8_t present = reader.U8(txn::kOffsetOldPaymentFlags);
  int32_t sequence = 0;
  for (int k = 1; k <= txn::kOldPaymentCount; ++k) {
    if ((present & (1u << (k - 1))) == 0) continue;
    auto payment = vxn27::NewPayment(record, ticket.TicketNo(), ticket.ReceiptDate());
    payment->SeqNo(++sequence);
    payment->PaymentID(k);
    if (k == 4) payment->RemainMoney(record.Money(reader.I16(txn::kOffsetOldRemain4)));
    if (k == 5) payment->RemainMoney(record.MoneyAt(txn::kOffsetOldRemain5));
    payment->PaymentValue(record.MoneyAt(txn::kOffsetOldPayments + 4 * static_cast<size_t>(k - 1)));
    record.AssignFlowNo(*payment, kPaymentKind);
    ticket.Payment()->push_back(payment.release());
  }
  vxn27::ApplyTicketSales(record, ticket);
}

void CScaleN27OldRT::ParseRegistration(vxn27::TransactionRecord& record, CVXObjectTicket& ticket) {
  CVXHostObject<CVXObjectTicketRegistration> line = vxn27::NewItemLine(record);
  vxn27::ApplyLineSales(record, kOldLineRules, *line, ticket);
  vxn27::AttachLine(record, std::move(line), ticket);
}
