/*
 * Makes the benchmark's sales and takes them in three ways. Record lays out the packets, and the
 * ticket builders make the host objects for the same sale, so a value stands in both, as 349 in a
 * packet and 3.49 in a ticket, and the two must change together. MakeSales pairs them by position
 * and Sales keeps them, since the intakes hold references into it. ExecutorIntake sends a packet
 * and then fetches the reply, FloorIntake builds ticket and reply itself, and RunHostObjects stops
 * at the tickets. FloorMatchesTheExecutor runs the first two in step and compares the results.
 */
#include "realtime_sales.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "benchmark/benchmark.h"
#include "vxhost/callbacks.h"
#include "vxhost/crc.h"
#include "vxhost/executor.h"
#include "vxhost/host_calls.h"
#include "vxhost/object_json.h"

namespace bench {
namespace {

constexpr uint16_t kNewProtocol = 927;
constexpr uint16_t kOldProtocol = 356;
// The sender address in the built tickets. ExecutorIntake::Take spells the same text again in a
// buffer of its own, so a change here has to be made there too.
constexpr char kSender[] = "192.168.1.27";

// --- the packets ---------------------------------------------------------------------------

class Record {
 public:
  // The bytes start as zero, so a field that no call sets reads as 0 or as empty text. The values
  // put here come back in Origin as SubNo 3, TicketNo 45, UserID 7 and ScaleID "12". The type goes
  // into byte 83, so a record needs at least 84 bytes.
  Record(size_t size, uint8_t recordType) : m_bytes(size) {
    Put(0, 2, 3).Put(2, 2, 45).Date(68).Put(74, 2, 7).Put(76, 2, 12).Put(83, 1, recordType);
  }
  // Writes the lowest byte first, and a negative value in two's complement: 349 in four bytes
  // becomes 5D 01 00 00, and -1 in two bytes becomes FF FF. Nothing checks the range, so offset
  // plus width has to stay within the record.
  Record& Put(size_t offset, size_t width, int64_t value) {
    for (size_t i = 0; i < width; ++i) m_bytes[offset + i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    return *this;
  }
  // Copies the text without its terminator and relies on the zero fill behind it to end the field.
  // A text as long as its field runs straight into the next one, and a second, shorter text at the
  // same offset would leave the tail of the first.
  Record& Text(size_t offset, const char* text) {
    for (size_t i = 0; text[i] != 0; ++i) m_bytes[offset + i] = static_cast<uint8_t>(text[i]);
    return *this;
  }
  Record& Text(size_t offset, const FieldText& text) { return Text(offset, text.record); }
  // 2026-12-22 10:15:07, day first.
  Record& Date(size_t offset) {
    // The same moment as SaleTime and as the date and time inside the FlowNo texts; all of them
    // have to move together.
    const uint8_t date[] = {22, 12, 26, 10, 15, 7};
    std::copy(std::begin(date), std::end(date), m_bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    return *this;
  }
  // The packet around the record: a 15-byte header, the filler byte when asked for, the
  // record and two trailer bytes.
  Packet Wrap(uint16_t version, bool filler = false) const {
    // The version takes bytes 8 and 9, low byte first: 927 goes out as 9F 03 and 356 as 64 01.
    // BuildReply echoes bytes 7 to 14 of this header into the acknowledgement.
    const uint8_t header[] = {2, 0, 0, 0, 0, 0, 0, 1, static_cast<uint8_t>(version), static_cast<uint8_t>(version >> 8),
                              12, 0, 0, 0, 0};
    // The filler decides whether the packet's length is odd or even, which BuildReply reads back:
    // 15 + 184 + 2 = 201 and 15 + 102 + 2 = 119 are odd, 16 + 140 + 2 = 158 is even. The filler
    // and the two trailer bytes keep the value 0.
    const size_t headerLength = sizeof header + (filler ? 1 : 0);
    Packet packet(headerLength + m_bytes.size() + 2);
    std::copy(std::begin(header), std::end(header), packet.begin());
    std::copy(m_bytes.begin(), m_bytes.end(), packet.begin() + static_cast<std::ptrdiff_t>(headerLength));
    return packet;
  }
  Packet NewPacket() const { return Wrap(kNewProtocol); }
  // Odd in length with the old layout's 102 bytes: a 15-byte header.
  Packet OldPacket() const { return Wrap(kOldProtocol); }
  // A Norvale scale's packet: version 356 and the filler byte.
  Packet NorvalePacket() const { return Wrap(kOldProtocol, true); }

 private:
  std::vector<uint8_t> m_bytes;
};

// The weighed apples of every protocol's line record.
Record AppleRecord(size_t size, const SaleTexts& texts) {
  // Amounts are in hundredths and the weight in thousandths: 1250 is 1.25, and at a unit price of
  // 2.99 that makes 3.7375, rounded to the 374 at offset 62. AppleLine holds the same figures as
  // doubles.
  Record record(size, 0);
  record.Put(4, 4, 2001).Text(8, "4011").Text(21, texts.description).Put(50, 4, 349).Put(54, 4, 299)
      .Put(58, 4, 1250).Put(62, 4, 374);
  return record;
}

std::vector<Packet> NewSalePackets(const SaleTexts& texts) {
  // Line, payments and totals, in the order of the builders that MakeSales lists for this
  // protocol. The second payment lies 32 bytes behind the first: card at 4 and 36, value at 24 and
  // 56, remaining money at 28 and 60, sequence number at 32 and 64, method at 34 and 66.
  return {
      AppleRecord(184, texts).NewPacket(),
      Record(184, 6).Text(4, "4000123412341234").Put(24, 4, 2000).Put(32, 1, 1).Put(34, 2, 1)
          .Text(36, "6011000990139424").Put(56, 4, 1000).Put(60, 4, 266).Put(64, 1, 2).Put(66, 2, 3)
          .Text(84, texts.tradeNo1).Text(116, texts.tradeNo2).NewPacket(),
      Record(184, 1).Put(4, 4, 2734).Text(16, texts.memberNo).Put(62, 4, 150).Put(66, 2, -1).NewPacket(),
  };
}

// The old layout has no payment record: the ticket record carries payments 1 and 3.
std::vector<Packet> OldSalePackets(const SaleTexts& texts) {
  // The payment amounts sit four bytes apart from offset 18, so payment 3 is at 18 + 2 * 4 = 26.
  // Bits 0 and 2 of 0b101 mark 1 and 3 as used, and 2000 + 734 gives the total of 2734.
  return {
      AppleRecord(102, texts).OldPacket(),
      Record(102, 1).Put(4, 4, 2734).Put(18, 4, 2000).Put(26, 4, 734).Put(62, 4, 150).Put(66, 2, -1)
          .Put(80, 1, 0b101).OldPacket(),
  };
}

// The Norvale edition's records of the same sale: the line with a tare, the payments in
// two slots of a payment record, the ticket with its two paid methods.
std::vector<Packet> NorvaleSalePackets(const SaleTexts& texts) {
  // The payment slots are 36 bytes apart, and 'A' and 'B' stand for methods 10 and 11. The second
  // slot's Put calls overwrite bytes 68 to 74, where the constructor left the date and the user
  // number, so that record carries both again at 128 and 134. These calls must stay after the
  // constructor's.
  return {
      AppleRecord(140, texts).Put(89, 1, 2).Put(90, 4, 25).NorvalePacket(),
      Record(140, 6).Text(4, "4000123412341234").Put(20, 4, 2000).Put(25, 1, 'A').Put(34, 4, 50)
          .Text(40, "6011000990139424").Put(56, 4, 1000).Put(61, 1, 'B').Put(62, 4, 266).Put(66, 4, 20)
          .Put(70, 4, 0).Put(74, 1, 1).Text(120, texts.paymentReserve).Date(128).Put(134, 2, 7).NorvalePacket(),
      Record(140, 1).Put(4, 4, 2734).Put(18, 4, 2000).Put(26, 4, 734).Put(54, 4, 2000).Put(62, 4, 150)
          .Put(66, 2, -1).Put(80, 2, 0b101).Text(106, texts.memberNo).Text(122, texts.ticketReserve).NorvalePacket(),
  };
}

// --- the same tickets built through the host objects -------------------------------------

_STSystemTime SaleTime() {
  _STSystemTime time;
  time.wYear = 2026;
  time.wMonth = 12;
  time.wDay = 22;
  time.wHour = 10;
  time.wMinute = 15;
  time.wSecond = 7;
  return time;
}

// Serves lines, payments and totals tickets alike. The store, chain and device texts repeat those
// of BenchScale, and the numbers those of Record's constructor.
template <class T>
void Origin(T& object) {
  object.LocalStoreID("S001");
  object.CWANID("WAN-7");
  object.ScaleID("12");
  object.IPPoint(kSender);
  object.DeviceID("N27-0012");
  object.UserID(7);
  object.SubNo(3);
  object.TicketNo(45);
}

// The weighed apples of every protocol's line record, before what only some protocols set.
CVXObjectTicketRegistration* AppleLine(const SaleTexts& texts) {
  // Price, weight and PLU are helper objects that are freed here once their setter has been
  // called. The line itself is not freed here: LineTicket puts it into a ticket, and the callers
  // free just the ticket.
  auto* line = CVXObjectTicketRegistration::CreateInstance(nullptr);
  Origin(*line);
  line->AlternativeItemID("4011");
  line->Amount(3.74);
  line->PriceToPay(3.74);
  line->EffectivePrice(3.74);
  auto* price = CVXObjectRegistrationPrice::CreateInstance(nullptr);
  price->BasePrice(3.49);
  price->UnitPrice(2.99);
  price->UnitOfMeasureCode(EUnitOfMeasure{0});
  price->ValueTypeName("BasePrice");
  line->BasePrice(price);
  CVXObjectRegistrationPrice::FreeInstance(&price);
  line->Count(0.0);
  auto* weight = CVXObjectRegistrationWeight::CreateInstance(nullptr);
  weight->Value(1.25);
  weight->UnitOfMeasureCode(EUnitOfMeasure{0});
  line->Weight(weight);
  CVXObjectRegistrationWeight::FreeInstance(&weight);
  line->Description(texts.description.host);
  auto* plu = CVXObjectRegistrationPLU::CreateInstance(nullptr);
  plu->Value(2001);
  plu->UnitOfMeasureCode(EUnitOfMeasure{0});
  line->PLU(plu);
  CVXObjectRegistrationPLU::FreeInstance(&plu);
  line->TradeDate(SaleTime());
  line->SalesType(ETicketType{0});
  line->VoidType(EVoidType{0});
  line->ScaleType("n27");
  // Built from the values above: record type 0, chain, store, scale, date, time, ticket number 45,
  // sub number 3 and a closing 0 where a payment has its sequence number.
  line->FlowNo("0000-WAN-7-S001-12-20261222-101507-000045-000003-0000");
  return line;
}

// The ticket around a line gets no Origin of its own; the origin is on the registration inside it.
CVXObjectTicket* LineTicket(CVXObjectTicketRegistration* line) {
  auto* ticket = CVXObjectTicket::CreateInstance(nullptr);
  ticket->SalesType(ETicketType{0});
  ticket->Registration()->push_back(line);
  return ticket;
}

// SellType and PriceRuleType are set for the new protocol. The Norvale line sets just SellType and
// the old one neither, which is why AppleLine leaves both out.
CVXObjectTicket* NewLineTicket(const SaleTexts& texts) {
  CVXObjectTicketRegistration* line = AppleLine(texts);
  line->SellType(0);
  line->PriceRuleType(EPriceRuleType{0});
  return LineTicket(line);
}

CVXObjectTicket* OldLineTicket(const SaleTexts& texts) { return LineTicket(AppleLine(texts)); }

CVXObjectTicket* NorvaleLineTicket(const SaleTexts& texts) {
  CVXObjectTicketRegistration* line = AppleLine(texts);
  line->SellType(0);
  // The tare of the Norvale line record: type 2 from byte 89, and 25 thousandths from offset 90,
  // which is 0.025.
  auto* tare = CVXObjectRegistrationTare::CreateInstance(nullptr);
  tare->Type(ETicketTareType{2});
  tare->Value(0.025);
  tare->UnitOfMeasureCode(EUnitOfMeasureTare{0});
  line->TareWeight(tare);
  CVXObjectRegistrationTare::FreeInstance(&tare);
  line->StringBak3("");
  return LineTicket(line);
}

// Payment seqNo of the sale: method and value, its key, what every payment has.
CVXObjectTicketPayment* Payment(int32_t method, double value, int32_t seqNo) {
  auto* payment = CVXObjectTicketPayment::CreateInstance(nullptr);
  Origin(*payment);
  payment->TradeTime(SaleTime());
  payment->PaymentID(method);
  payment->PaymentValue(value);
  payment->SeqNo(seqNo);
  payment->ScaleType("n27");
  // The text begins with 0006 even for the old protocol, whose payments arrive in a record of type
  // 1. A seqNo other than 1 gets the ending 0002, so a third payment would need a text of its own.
  payment->FlowNo(seqNo == 1 ? "0006-WAN-7-S001-12-20261222-101507-000045-000003-0001"
                             : "0006-WAN-7-S001-12-20261222-101507-000045-000003-0002");
  return payment;
}

// Adds what a payment record knows beyond a ticket record. The payments inside the totals tickets
// come straight from Payment and have neither card number nor remaining money.
CVXObjectTicketPayment* CardPayment(const char* card, int32_t method, double value, int32_t seqNo, double remain) {
  CVXObjectTicketPayment* payment = Payment(method, value, seqNo);
  payment->CardNo(card);
  payment->RemainMoney(remain);
  return payment;
}

CVXObjectTicket* NewPaymentTicket(const SaleTexts& texts) {
  auto* ticket = CVXObjectTicket::CreateInstance(nullptr);
  // The trade number is set through back() after the push, so each TradeNo call has to follow
  // directly on the push of its own payment.
  ticket->Payment()->push_back(CardPayment("4000123412341234", 1, 20.0, 1, 0.0));
  ticket->Payment()->back()->TradeNo(texts.tradeNo1.host);
  ticket->Payment()->push_back(CardPayment("6011000990139424", 3, 10.0, 2, 2.66));
  ticket->Payment()->back()->TradeNo(texts.tradeNo2.host);
  return ticket;
}

// The four amounts are all doubles, so swapped arguments would still compile. After the remaining
// money comes the business discount and then the payment discount: the first card has 0.0 and 0.5,
// the second 0.2 and 0.0.
CVXObjectTicketPayment* NorvaleCardPayment(const char* card, int32_t method, double value, int32_t seqNo,
                                           double remain, double bizDiscount, double payDiscount, int32_t confirmed,
                                           const SaleTexts& texts) {
  CVXObjectTicketPayment* payment = CardPayment(card, method, value, seqNo, remain);
  payment->BizDiscount(bizDiscount);
  payment->PayDiscount(payDiscount);
  payment->ManualConfirmFlag(confirmed);
  payment->StringBak3(texts.paymentReserve.host);
  return payment;
}

CVXObjectTicket* NorvalePaymentTicket(const SaleTexts& texts) {
  auto* ticket = CVXObjectTicket::CreateInstance(nullptr);
  ticket->Payment()->push_back(NorvaleCardPayment("4000123412341234", 10, 20.0, 1, 0.0, 0.0, 0.5, 0, texts));
  ticket->Payment()->push_back(NorvaleCardPayment("6011000990139424", 11, 10.0, 2, 2.66, 0.2, 0.0, 1, texts));
  return ticket;
}

// The figures fit together: 27.34 less the discount of 1.50 is 25.84, and taking off the rounding
// of -0.01 gives the 25.85 to pay. Unlike the line and payment tickets, this one carries the
// origin itself.
CVXObjectTicket* TotalsTicket() {
  auto* ticket = CVXObjectTicket::CreateInstance(nullptr);
  Origin(*ticket);
  ticket->PriceToPay(25.85);
  ticket->Amount(27.34);
  ticket->TotalSum(27.34);
  ticket->DiscountAmount(1.5);
  ticket->CashSum(0.0);
  ticket->ReceiptDate(SaleTime());
  ticket->RoundAmount(-0.01);
  ticket->SellType(0);
  ticket->SalesType(ETicketType{0});
  ticket->ScaleType("n27");
  ticket->FlowNo("0001-WAN-7-S001-12-20261222-101507-000045-000003-0000");
  return ticket;
}

CVXObjectTicket* NewTotalsTicket(const SaleTexts& texts) {
  CVXObjectTicket* ticket = TotalsTicket();
  ticket->MemberID(texts.memberNo.host);
  ticket->DiscountPay(0.0);
  return ticket;
}

// Takes the texts without using them, to fit the TicketBuilder signature. The second payment has
// method 3 but sequence number 2, because numbers are given to used payments and not to slots.
CVXObjectTicket* OldTotalsTicket(const SaleTexts&) {
  CVXObjectTicket* ticket = TotalsTicket();
  ticket->Payment()->push_back(Payment(1, 20.0, 1));
  ticket->Payment()->push_back(Payment(3, 7.34, 2));
  return ticket;
}

CVXObjectTicket* NorvaleTotalsTicket(const SaleTexts& texts) {
  CVXObjectTicket* ticket = TotalsTicket();
  ticket->MemberID(texts.memberNo.host);
  ticket->NoCashSum(20.0);
  ticket->StringBak3(texts.ticketReserve.host);
  // The reserve text of the ticket record goes on the ticket and on both of its payments.
  for (CVXObjectTicketPayment* payment : {Payment(1, 20.0, 1), Payment(3, 7.34, 2)}) {
    payment->StringBak3(texts.ticketReserve.host);
    ticket->Payment()->push_back(payment);
  }
  return ticket;
}

// --- the sales -----------------------------------------------------------------------------

const SaleTexts kAsciiTexts{
    .description = {"Apples Elstar", "Apples Elstar"},
    .memberNo = {"M-100234", "M-100234"},
    .tradeNo1 = {"TRX-20261222-0001", "TRX-20261222-0001"},
    .tradeNo2 = {"TRX-20261222-0002", "TRX-20261222-0002"},
    .ticketReserve = {"TKT", "TKT"},
    .paymentReserve = {"PAY", "PAY"},
};

// Letters outside ASCII in every converted field, as a German or French store's scale
// sends them in CP1252 (the host's default system charset).
const SaleTexts kCp1252Texts{
    .description = {"\xC4pfel Elstar s\xFC\xDF", "\xC3\x84pfel Elstar s\xC3\xBC\xC3\x9F"},
    .memberNo = {"M-M\xFCller-234", "M-M\xC3\xBCller-234"},
    .tradeNo1 = {"TRX-\xE9t\xE9-0001", "TRX-\xC3\xA9t\xC3\xA9-0001"},
    .tradeNo2 = {"TRX-\xE9t\xE9-0002", "TRX-\xC3\xA9t\xC3\xA9-0002"},
    .ticketReserve = {"BON-\xD6", "BON-\xC3\x96"},
    .paymentReserve = {"ZAHL\xDC", "ZAHL\xC3\x9C"},
};

// With alwaysFiller false the reply's header follows the packet's length, and the new and old
// packets, being odd, get 15 bytes.
constexpr ReplyForm kNewReply{14, 6, false};
constexpr ReplyForm kOldReply{13, 5, false};
constexpr ReplyForm kNorvaleReply{14, 6, true};

// Crosses the protocols with the two text sets. The packets are made here once, while the tickets
// stay function pointers that are called anew on every run, so a measured loop pays for building
// objects but not for laying out packets. Builder i must belong to packet i, and there must be as
// many of one as of the other.
std::vector<Sale> MakeSales() {
  struct Protocol {
    const char* name;
    const char* edition;
    ReplyForm reply;
    std::vector<Packet> (*packets)(const SaleTexts&);
    std::vector<TicketBuilder> tickets;
  };
  const Protocol protocols[] = {
      {"new", nullptr, kNewReply, NewSalePackets, {NewLineTicket, NewPaymentTicket, NewTotalsTicket}},
      {"old", nullptr, kOldReply, OldSalePackets, {OldLineTicket, OldTotalsTicket}},
      {"Norvale", "Norvale", kNorvaleReply, NorvaleSalePackets,
       {NorvaleLineTicket, NorvalePaymentTicket, NorvaleTotalsTicket}},
  };
  const std::pair<const char*, const SaleTexts*> textSets[] = {{"ascii", &kAsciiTexts}, {"cp1252", &kCp1252Texts}};
  std::vector<Sale> sales;
  for (const Protocol& protocol : protocols)
    for (const auto& [textsName, texts] : textSets)
      sales.push_back({std::string(protocol.name) + "/" + textsName, protocol.edition, protocol.reply,
                       protocol.packets(*texts), protocol.tickets, texts});
  return sales;
}

// --- the host's side of the callback contract --------------------------------------------

void FreeReplyAnswer(_SCBCommonOutData* out) {
  // FreePair still needs the out record to reach the pair, so the record is deleted last.
  vxhost::FreePair(out, true);
  delete out;
}

void CopyReply(const _SCBCommonOutData& out, std::vector<uint8_t>* reply) {
  // Needed because the answer is freed right after; the length is read through a pointer in the
  // pair.
  const auto* pair = static_cast<const _SCBDataPair*>(out.pOutParam);
  const auto* bytes = static_cast<const uint8_t*>(pair->pData);
  reply->assign(bytes, bytes + *pair->pLength);
}

// The acknowledgement of a packet: header bytes echoed, the record's first four bytes, the
// acknowledgement byte and the CRC over all before it, high byte first.
unsigned char* BuildReply(const Packet& packet, const ReplyForm& form, int* length) {
  // An even packet length means the filler byte is there and the record starts at 16 instead of
  // 15. The reply adds eight bytes to the header: four of the record, a zero, the acknowledgement
  // byte and two of CRC, so 23 or 24 in all.
  const size_t headerLength = form.alwaysFiller || packet.size() % 2 == 0 ? 16 : 15;
  const size_t size = headerLength + 8;
  // Zeroed by the parentheses, which the CRC relies on: bytes 4 and 6, the filler and the byte
  // before the acknowledgement are never written.
  auto* bytes = new unsigned char[size]();
  bytes[0] = packet[0];
  bytes[1] = static_cast<unsigned char>(form.word);
  bytes[2] = static_cast<unsigned char>(form.word >> 8);
  bytes[3] = 1;
  bytes[5] = form.protocol;
  std::copy(packet.begin() + 7, packet.begin() + 15, bytes + 7);
  // These four bytes are the sub number and the ticket number, here 03 00 2D 00.
  std::copy_n(packet.begin() + static_cast<std::ptrdiff_t>(headerLength), 4, bytes + headerLength);
  bytes[headerLength + 5] = 6;
  // Has to come after all other bytes are set, since a later change would not be covered.
  const uint16_t crc = CVXCRC::CalcCRC16(bytes, 1, static_cast<uint32_t>(size - 2));
  bytes[size - 2] = static_cast<unsigned char>(crc >> 8);
  bytes[size - 1] = static_cast<unsigned char>(crc);
  *length = static_cast<int>(size);
  // The caller owns the array; FloorIntake::Take hands it to a data pair that FreeReplyAnswer
  // releases.
  return bytes;
}

}  // namespace

const std::vector<Sale>& Sales() {
  // Made on the first call and unchanged afterwards, so pointers from FindSale and the references
  // in the intakes stay valid.
  static const std::vector<Sale> sales = MakeSales();
  return sales;
}

const Sale* FindSale(std::string_view name) {
  // The name must match exactly, with protocol, slash and text set: "Norvale/ascii" is found,
  // "norvale/ascii" gives null.
  for (const Sale& sale : Sales())
    if (sale.name == name) return &sale;
  return nullptr;
}

// Each intake gets a scale of its own. The two decimal digits go with amounts in hundredths, as
// 349 for 3.49.
std::unique_ptr<CVXObjectScale> BenchScale() {
  auto scale = std::make_unique<CVXObjectScale>();
  scale->DeviceID("N27-0012");
  scale->LocalStoreID("S001");
  scale->CWANID("WAN-7");
  scale->DecimalDigits(2);
  return scale;
}

// --- through the executor ----------------------------------------------------------------

ExecutorIntake::ExecutorIntake(const Sale& sale)
    : m_sale(sale), m_plugin(VX_PLUGIN_PATH), m_executor(m_plugin, m_plugin.LoadRT(sale.edition)), m_scale(BenchScale()) {}

// The order is fixed: the packet is processed first, and the reply then asked for belongs to it.
// The reply is fetched for a refused packet too, so both calls are made either way.
CVXObjectTicket* ExecutorIntake::Take(const Packet& packet, std::vector<uint8_t>* reply) {
  uint32_t length = static_cast<uint32_t>(packet.size());
  // A writable copy, because the parameters are passed as plain void pointers.
  char sender[] = "192.168.1.27";
  void* params[] = {const_cast<uint8_t*>(packet.data()), &length, m_scale.get(), sender};
  vxhost::Answer processed = vxhost::SendCallback(*m_executor.get(), vxhost::kProcessData, params, 4);
  // The ticket pointer is taken out before the answer that carried it is reset. A result other
  // than 0 makes it null.
  auto* ticket = static_cast<CVXObjectTicket*>(processed->nResult == 0 ? processed->pOutParam : nullptr);
  processed.reset();
  // Released from its owner because FreeReplyAnswer deletes the pair and the record by hand.
  _SCBCommonOutData* answered = vxhost::SendCallback(*m_executor.get(), vxhost::kGetSendData, params, 0).release();
  if (reply != nullptr) CopyReply(*answered, reply);
  benchmark::DoNotOptimize(static_cast<unsigned char*>(static_cast<_SCBDataPair*>(answered->pOutParam)->pData)[0]);
  FreeReplyAnswer(answered);
  return ticket;
}

void ExecutorIntake::Run() {
  for (const Packet& packet : m_sale.packets) {
    CVXObjectTicket* ticket = Take(packet, nullptr);
    CVXObjectTicket::FreeInstance(&ticket);
  }
}

// --- the floor -----------------------------------------------------------------------------

FloorIntake::FloorIntake(const Sale& sale) : m_sale(sale), m_scale(BenchScale()) {}

// Takes an index and not a packet, since it needs the packet for the reply and the builder at the
// same position for the ticket.
CVXObjectTicket* FloorIntake::Take(size_t packetIndex, std::vector<uint8_t>* reply) {
  const Packet& packet = m_sale.packets[packetIndex];
  // "RTProcessData": the scale object named N27, the ticket handed over in a fresh out record.
  m_scale->ScaleType(EScaleType_N27);
  // Allocated on the heap although it lives for a few lines, so that the floor pays for the out
  // record as the executor's answer does.
  auto* processed = new _SCBCommonOutData();
  processed->bHandled = true;
  processed->nResult = 0;
  processed->nOutParamCount = 1;
  processed->pOutParam = m_sale.tickets[packetIndex](*m_sale.texts);
  auto* ticket = static_cast<CVXObjectTicket*>(processed->pOutParam);
  benchmark::DoNotOptimize(ticket);
  delete processed;
  // "RTGetSendData": the reply in a pair with its length, in another out record.
  auto* answered = new _SCBCommonOutData();
  answered->bHandled = true;
  answered->nResult = 0;
  answered->nOutParamCount = 2;
  int length = 0;
  unsigned char* bytes = BuildReply(packet, m_sale.reply, &length);
  // The length is an allocation of its own beside the bytes and the pair, three in all for one
  // reply.
  answered->pOutParam = new _SCBDataPair{bytes, new int(length)};
  if (reply != nullptr) CopyReply(*answered, reply);
  benchmark::DoNotOptimize(bytes[0]);
  FreeReplyAnswer(answered);
  return ticket;
}

void FloorIntake::Run() {
  for (size_t i = 0; i < m_sale.packets.size(); ++i) {
    CVXObjectTicket* ticket = Take(i, nullptr);
    CVXObjectTicket::FreeInstance(&ticket);
  }
}

// Reads no packet and makes neither out record nor reply; the scale object is left out as well.
void RunHostObjects(const Sale& sale) {
  for (TicketBuilder build : sale.tickets) {
    CVXObjectTicket* ticket = build(*sale.texts);
    benchmark::DoNotOptimize(ticket);
    CVXObjectTicket::FreeInstance(&ticket);
  }
}

// Goes on after a difference, so that one call prints all that differ in the sale.
bool FloorMatchesTheExecutor(const Sale& sale) {
  ExecutorIntake executor(sale);
  FloorIntake floor(sale);
  bool same = true;
  for (size_t i = 0; i < sale.packets.size(); ++i) {
    std::vector<uint8_t> decodedReply;
    std::vector<uint8_t> builtReply;
    std::unique_ptr<CVXObjectTicket> decoded(executor.Take(sale.packets[i], &decodedReply));
    std::unique_ptr<CVXObjectTicket> built(floor.Take(i, &builtReply));
    // The null test comes first because a refused packet leaves no ticket to turn into JSON.
    if (decoded == nullptr || vxjson::ToJson(*decoded) != vxjson::ToJson(*built)) {
      std::fprintf(stderr, "%s: the floor's ticket %zu differs from the executor's:\n%s\n%s\n", sale.name.c_str(), i,
                   decoded ? vxjson::Dump(vxjson::ToJson(*decoded)).c_str() : "(refused)",
                   vxjson::Dump(vxjson::ToJson(*built)).c_str());
      same = false;
    }
    if (decodedReply != builtReply) {
      std::fprintf(stderr, "%s: the floor's reply to packet %zu differs from the executor's\n", sale.name.c_str(), i);
      same = false;
    }
  }
  return same;
}

}  // namespace bench
