// The Norvale records: tickets carry their payments, item lines their tare, payments come
// in three slots or as a mask of methods. Scale numbers are the whole word at 76 and the
// store is the scale's own.
#include "realtime_norvale/transaction_records_norvale.h"

#include <array>
#include <memory>

#include "realtime_norvale/transaction_layout_norvale.h"

namespace vxn27::nvl {
namespace {

constexpr int32_t kPaymentKind = 6;
constexpr ETicketType kSalesPaidTicket{400};
constexpr ETicketType kSalesMarkedFirst{10};
constexpr ETicketType kSalesMarked{11};
constexpr EUnitOfMeasureTare kTareUnitNone{0};
constexpr int32_t kSellNormal = 0;
// Sub-number 1 and ticket number 2, as the first four bytes of a record.
constexpr uint32_t kFirstMarkerNumbers = 0x00020001;

constexpr LineRules kNorvaleLineRules{
    .marksSellType = true, .unsignsReturns = true, .salesOf100To120 = ETicketType{50}};

constexpr std::array<size_t, 3> kPaymentSlots = {kOffsetSlot1, kOffsetSlot2, kOffsetSlot3};

constexpr bool Is(uint8_t typeNumber, RecordType type) { return typeNumber == static_cast<uint8_t>(type); }

// Numbers the payment after those made before it for this record, keys it and hands it to
// the ticket.
void AppendPayment(TransactionRecord& record, CVXHostObject<CVXObjectTicketPayment> payment, const char* reserve,
                   CVXObjectTicket& ticket) {
  payment->StringBak3(reserve);
  payment->SeqNo(static_cast<int32_t>(ticket.Payment()->size() + 1));
  record.AssignFlowNo(*payment, kPaymentKind);
  ticket.Payment()->push_back(payment.release());
}

// A payment of a ticket record, with the ticket's numbers and date.
CVXHostObject<CVXObjectTicketPayment> NewTicketPayment(TransactionRecord& record, const CVXObjectTicket& ticket,
                                                         int32_t method, double value) {
  auto payment = NewPayment(record, ticket.TicketNo(), ticket.ReceiptDate());
  payment->PaymentID(method);
  payment->PaymentValue(value);
  return payment;
}

// Payment records carry the ticket number signed.
CVXHostObject<CVXObjectTicketPayment> NewRecordPayment(TransactionRecord& record, const _STSystemTime& tradeTime,
                                                         uint16_t userNo) {
  return NewPayment(record, record.Reader().I16(txn::kOffsetTicketNo), tradeTime, userNo);
}

// Type 20: the single payment, when the record names its method.
void AppendPaidTicketPayment(TransactionRecord& record, CVXObjectTicket& ticket) {
  TransactionReader& reader = record.Reader();
  const int32_t method = reader.I32(kOffsetPaymentMethod);
  if (method == 0) return;
  auto payment = NewTicketPayment(record, ticket, method, record.MoneyAt(txn::kOffsetTicketAmount));
  payment->ManualConfirmFlag(reader.U16(kOffsetManualConfirm));
  payment->RemainMoney(record.MoneyAt(kOffsetRemainMoney));
  AppendPayment(record, std::move(payment), ticket.StringBak3(), ticket);
}

// Every other ticket record: one payment per method flagged paid.
void AppendFlaggedPayments(TransactionRecord& record, CVXObjectTicket& ticket) {
  const uint16_t flags = record.Reader().U16(kOffsetPaymentFlags);
  for (int method = 1; method <= kFlaggedMethods; ++method) {
    if ((flags & (1u << (method - 1))) == 0) continue;
    const size_t valueOffset = method <= kPaidValueMethods
                                   ? kOffsetPaidValues + 4 * static_cast<size_t>(method - 1)
                                   : kOffsetPaidValue9;
    AppendPayment(record, NewTicketPayment(record, ticket, method, record.MoneyAt(valueOffset)), ticket.StringBak3(),
                  ticket);
  }
}

// Types 9 and 12 carry no item; type 9 of sub-number 1, ticket 2 stands apart.
CVXHostObject<CVXObjectTicketRegistration> NewMarkerLine(TransactionRecord& record, CVXObjectTicket& ticket) {
  CVXHostObject<CVXObjectTicketRegistration> line = NewLine(record);
  const bool first = Is(record.RecordType(), RecordType::Marker9) &&
                     record.Reader().U32(txn::kOffsetSubNo) == kFirstMarkerNumbers;
  const ETicketType sales = first ? kSalesMarkedFirst : kSalesMarked;
  line->SalesType(sales);
  ticket.SalesType(sales);
  line->SellType(kSellNormal);
  record.AssignFlowNo(*line, sales);
  return line;
}

// Tare types other than 1, 2 and 3 mean no tare.
ETicketTareType TareTypeOf(uint8_t type) { return ETicketTareType{type >= 1 && type <= 3 ? type : 0}; }

CVXHostObject<CVXObjectTicketRegistration> NewTaredItemLine(TransactionRecord& record, CVXObjectTicket& ticket) {
  CVXHostObject<CVXObjectTicketRegistration> line = NewItemLine(record);
  const CVXHostObject<CVXObjectRegistrationTare> tare = MakeHostObject<CVXObjectRegistrationTare>();
  tare->Type(TareTypeOf(record.Reader().U8(kOffsetTareType)));
  tare->Value(record.WeightAt(kOffsetTareWeight));
  tare->UnitOfMeasureCode(kTareUnitNone);
  line->TareWeight(tare.get());
  ApplyLineSales(record, kNorvaleLineRules, *line, ticket);
  return line;
}

}  // namespace

void ParseTicket(TransactionRecord& record, CVXObjectTicket& ticket) {
  TransactionReader& reader = record.Reader();
  FillTicketTotals(record, ticket);
  ticket.SellType(reader.U16(kOffsetSellType));
  ticket.MemberID(record.TextAt(kOffsetMemberNo, kMemberNoWidth).get());
  ticket.NoCashSum(record.MoneyAt(kOffsetNoCashSum));
  ticket.StringBak3(record.TextAt(kOffsetTicketReserve, kReserveWidth).get());
  // Whatever the sign of the amount: Norvale tickets say returns by their sell type.
  const bool paidTicket = Is(record.RecordType(), RecordType::PaidTicket);
  const ETicketType sales = paidTicket ? kSalesPaidTicket : TicketSalesType(record.RecordType());
  ticket.SalesType(sales);
  if (paidTicket) AppendPaidTicketPayment(record, ticket);
  else AppendFlaggedPayments(record, ticket);
  record.AssignFlowNo(ticket, sales + 1);
}

void ParseRegistration(TransactionRecord& record, CVXObjectTicket& ticket) {
  const uint8_t type = record.RecordType();
  CVXHostObject<CVXObjectTicketRegistration> line =
      Is(type, RecordType::Marker9) || Is(type, RecordType::Marker12) ? NewMarkerLine(record, ticket)
                                                                      : NewTaredItemLine(record, ticket);
  line->StringBak3(record.TextAt(kOffsetLineReserve, kReserveWidth).get());
  AttachLine(record, std::move(line), ticket);
}

void ParsePayment(TransactionRecord& record, CVXObjectTicket& ticket) {
  TransactionReader& reader = record.Reader();
  const _STSystemTime tradeTime = record.DateAt(kOffsetPaymentDate);
  const uint16_t userNo = reader.U16(kOffsetPaymentUserNo);
  const RecordText reserve = record.TextAt(kOffsetPaymentReserve, kReserveWidth);
  for (const size_t slot : kPaymentSlots) {
    const uint8_t method = reader.U8(slot + kSlotOffsetMethod);
    if (method == 0) continue;
    auto payment = NewRecordPayment(record, tradeTime, userNo);
    payment->CardNo(record.RawTextAt(slot + kSlotOffsetCardNo, kCardNoWidth).get());
    payment->PaymentID(method - kMethodCharacterBase);
    payment->PaymentValue(record.MoneyAt(slot + kSlotOffsetValue));
    payment->RemainMoney(record.MoneyAt(slot + kSlotOffsetRemain));
    payment->BizDiscount(record.MoneyAt(slot + kSlotOffsetBizDiscount));
    payment->PayDiscount(record.MoneyAt(slot + kSlotOffsetPayDiscount));
    payment->ManualConfirmFlag(reader.U8(slot + kSlotOffsetManualConfirm));
    AppendPayment(record, std::move(payment), reserve.get(), ticket);
  }
}

void ParsePaymentMask(TransactionRecord& record, CVXObjectTicket& ticket) {
  TransactionReader& reader = record.Reader();
  const uint32_t mask = reader.U32(kOffsetMask);
  const _STSystemTime tradeTime = record.DateAt(txn::kOffsetDate);
  const RecordText reserve = record.TextAt(kOffsetMaskReserve, kReserveWidth);
  for (int bit = 0; bit <= kMaskExtraBit; ++bit) {
    // Bits 12 to 15 have no paid value in the record.
    if (bit >= kMaskValueBits && bit < kMaskExtraBit) continue;
    if ((mask & (uint32_t{1} << bit)) == 0) continue;
    const size_t valueOffset =
        bit < kMaskValueBits ? kOffsetMaskValues + 4 * static_cast<size_t>(bit) : kOffsetMaskExtraValue;
    auto payment = NewRecordPayment(record, tradeTime, record.UserNo());
    payment->PaymentID(bit + kMaskMethodBase);
    payment->PaymentValue(record.MoneyAt(valueOffset));
    AppendPayment(record, std::move(payment), reserve.get(), ticket);
  }
}

}  // namespace vxn27::nvl
