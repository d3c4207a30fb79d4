// The old transaction protocol (version 356): ticket records (type 1 and odd types from
// 51) carry up to five payments; every other record type is an item line.
#include "realtime/protocol.h"
#include "realtime/transaction_key.h"

using namespace vxn27;

namespace {

constexpr int32_t kPaymentKind = 6;

constexpr LineRules kOldLineRules{
    .marksSellType = false, .unsignsReturns = false, .salesOf100To120 = ETicketType{50}};

}  // namespace

CScaleN27OldRT::CScaleN27OldRT()
    : CScaleN27ProtocolRT({"VXScaleN27.CScaleN27OldRT", txn::kOldRecordSize, txn::kOldRecordSize,
                           rt::kOldProtocolReply}) {}

void CScaleN27OldRT::Parse(TransactionRecord& record, CVXObjectTicket& ticket) {
  if (IsTicketRecord(record.RecordType())) ParseTicket(record, ticket);
  else ParseRegistration(record, ticket);
}

void CScaleN27OldRT::ParseTicket(TransactionRecord& record, CVXObjectTicket& ticket) {
  RecordReader& reader = record.Reader();
  FillTicketTotals(record, ticket);
  const uint8_t present = reader.U8(txn::kOffsetOldPaymentFlags);
  int32_t sequence = 0;
  PaymentKeys keys(kPaymentKind);
  for (int k = 1; k <= txn::kOldPaymentCount; ++k) {
    if ((present & (1u << (k - 1))) == 0) continue;
    auto payment = NewPayment(record, ticket.TicketNo(), ticket.ReceiptDate());
    payment->SeqNo(++sequence);
    payment->PaymentID(k);
    if (k == 4) payment->RemainMoney(record.Money(reader.I16(txn::kOffsetOldRemain4)));
    if (k == 5) payment->RemainMoney(record.MoneyAt(txn::kOffsetOldRemain5));
    payment->PaymentValue(record.MoneyAt(txn::kOffsetOldPayments + 4 * static_cast<size_t>(k - 1)));
    keys.Assign(*payment);
    ticket.Payment()->push_back(payment.release());
  }
  ApplyTicketSales(record, ticket);
}

void CScaleN27OldRT::ParseRegistration(TransactionRecord& record, CVXObjectTicket& ticket) {
  std::unique_ptr<CVXObjectTicketRegistration> line = NewItemLine(record);
  ApplyLineSales(record, kOldLineRules, *line, ticket);
  AttachLine(record, std::move(line), ticket);
}
