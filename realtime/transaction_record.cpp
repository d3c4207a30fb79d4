/*
 * Turns the payload of a pushed transaction record into the host's ticket, item line and payment
 * objects. A TransactionRecord reads the fields and converts texts and amounts, while
 * RecordConversions keeps what can serve the next record too: the byte table, the model name, and
 * the scale and store texts with the key writer. An item line is made by NewItemLine, then gets
 * its sales type and FlowNo from ApplyLineSales, and only then goes to AttachLine, which either
 * copies it into the ticket or hands it to the ticket's list. For a ticket record FillTicketTotals
 * comes before ApplyTicketSales, because the key is made from the date and numbers the ticket
 * already holds.
 */
#include "realtime/transaction_record.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "frame/record_text.h"
#include "realtime/transaction_key.h"
#include "vxhost/common.h"
#include "vxhost/os.h"
#include "vxhost/settings.h"

namespace vxn27 {
namespace {

constexpr EUnitOfMeasure kUnitNone{0};
constexpr EUnitOfMeasure kUnitPieces{7};
constexpr EVoidType kNotVoided{0};
constexpr EVoidType kVoided{1};

// Line kinds at offset 78.
constexpr uint16_t kLineVoided = 1;
constexpr uint16_t kLineReturned = 2;
constexpr uint16_t kLineSpecial = 9;

// Sell types the new protocol gives lines.
constexpr int32_t kSellNormal = 0;
constexpr int32_t kSellVoided = 1;
constexpr int32_t kSellReturned = 2;
constexpr int32_t kSellSpecial = 9;

constexpr char kFirstPrintable = 0x20;
constexpr char kLastPrintable = 0x7E;

// The scale's own setting wins, even when it is 0; the user settings count only where the scale
// has none.
int DecimalDigitsOf(const CVXObjectScale& scale) {
  const CNullable<int32_t> digits = scale.DecimalDigits();
  return digits.HasValue() ? digits.GetValueOrDefault() : CUserSettings::GetInstance()->DecimalDigits();
}

// The host's price conversion divides by 10 to the digits kept within 0 to 9. The power is
// taken once a record, which converts up to eight amounts; dividing here also passes a wider
// amount (a total minus rounding minus discount) unchanged where the host's long has 32 bits.
double PowerOfTenFor(int decimalDigits) {
  // With 2 digits the divisor is 100, so a raw 1234 stands for 12.34. The clamp keeps the index
  // inside the table: -1 gives 1 and 12 gives 1e9.
  static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  return kPowersOfTen[std::clamp(decimalDigits, 0, 9)];
}

// Weighed lines have no count; counted lines are in pieces.
EUnitOfMeasure UnitOf(int16_t count) { return count != 0 ? kUnitPieces : kUnitNone; }

// Sales type of an item line of a normal kind, by its record type.
ETicketType LineSalesType(uint8_t recordType, const LineRules& rules) {
  // Types 60, 70 and 80 become one sales type, while 100, 110 and 120 depend on the protocol's
  // rules. A type not listed here, such as 5, counts as a normal sale.
  switch (recordType) {
    case 2: case 3: case 4: case 10: case 11: case 50: case 90:
      return ETicketType{recordType};
    case 60: case 70: case 80:
      return ETicketType{60};
    case 100: case 110: case 120:
      return rules.salesOf100To120;
    default:
      return kSalesNormal;
  }
}

// Line and ticket are set together so that they cannot disagree on the sales type.
void SetSales(CVXObjectTicketRegistration& line, CVXObjectTicket& ticket, ETicketType sales) {
  line.SalesType(sales);
  ticket.SalesType(sales);
}

// Record types 10 and 11 keep their own sales type and a normal sell type even when voided; for
// them only VoidType tells that the line was cancelled.
void ApplyVoidedLine(uint8_t recordType, const LineRules& rules, CVXObjectTicketRegistration& line,
                     CVXObjectTicket& ticket) {
  SetSales(line, ticket, kSalesNormal);
  line.VoidType(kVoided);
  if (rules.marksSellType) line.SellType(kSellVoided);
  if (recordType == 10 || recordType == 11) {
    SetSales(line, ticket, ETicketType{recordType});
    if (rules.marksSellType) line.SellType(kSellNormal);
  }
}

// Where the rules ask for it, both prices change sign whatever it was, but count and weight only
// when they are below zero. The line's amounts keep the sign the record gave them, and VoidType is
// not set.
void ApplyReturnedLine(const LineRules& rules, CVXObjectTicketRegistration& line, CVXObjectTicket& ticket) {
  if (rules.marksSellType) line.SellType(kSellReturned);
  SetSales(line, ticket, kSalesReturn);
  if (!rules.unsignsReturns) return;
  if (CVXObjectRegistrationPrice* price = line.BasePrice()) {
    price->BasePrice(0 - price->BasePrice().GetValueOrDefault());
    price->UnitPrice(0 - price->UnitPrice().GetValueOrDefault());
  }
  if (line.Count().GetValueOrDefault() < 0) line.Count(0 - line.Count().GetValueOrDefault());
  if (CVXObjectRegistrationWeight* weight = line.Weight())
    if (weight->Value().GetValueOrDefault() < 0) weight->Value(0 - weight->Value().GetValueOrDefault());
}

void ApplyNormalLine(uint8_t recordType, const LineRules& rules, CVXObjectTicketRegistration& line,
                     CVXObjectTicket& ticket) {
  SetSales(line, ticket, kSalesNormal);
  line.VoidType(kNotVoided);
  if (rules.marksSellType) line.SellType(kSellNormal);
  SetSales(line, ticket, LineSalesType(recordType, rules));
  // Sales types 3 and 4 take money back: the ticket they stand for takes the line's amount
  // and price to pay, negated (the line itself, with its effective price, is dropped).
  if (recordType != 3 && recordType != 4) return;
  // This has to happen before AttachLine copies both values into the ticket. An amount of 12.50
  // goes there as -12.50.
  line.Amount(0 - line.Amount().GetValueOrDefault());
  line.PriceToPay(0 - line.PriceToPay().GetValueOrDefault());
}

}  // namespace

// How the word divides depends on the store setting. With 1 the low five bits are the scale and
// the upper eleven the store: 101 gives scale 5 (101 & 31) and store 3 (101 >> 5). With 2, 12345
// gives scale 123 and store 45. Otherwise the whole word is the scale number, and the missing
// store tells the caller to use another source.
ScaleAndStoreNumbers SplitScaleAndStoreNumbers(uint16_t word, int useStore) {
  switch (useStore) {
    case 1:
      return {word & 31, word >> 5};
    case 2:
      // The first three and the last two of the word's five decimal digits.
      return {word / 100, word % 100};
    default:
      return {word, std::nullopt};
  }
}

// A store number in the word takes precedence over the fallback, also when it is 0. A null
// fallback gives an empty text.
ScaleAndStore SplitScaleAndStore(uint16_t word, int useStore, const char* fallbackStore) {
  const ScaleAndStoreNumbers numbers = SplitScaleAndStoreNumbers(word, useStore);
  if (numbers.storeNo) return {numbers.scaleNo, COsConverter::Int32ToString(*numbers.storeNo)};
  return {numbers.scaleNo, fallbackStore ? fallbackStore : ""};
}

// Tests once whether the charset leaves printable ASCII unchanged, by converting all 95 characters
// and comparing the result. ConvertText may copy runs of such bytes only if this holds; a failed
// conversion leaves the flag false, and each byte then goes through the table.
RecordConversions::RecordConversions(std::string charset) : m_charset(std::move(charset)), m_asciiAsItself(false) {
  char printable[kLastPrintable - kFirstPrintable + 2] = {};
  for (char c = kFirstPrintable; c <= kLastPrintable; ++c) printable[c - kFirstPrintable] = c;
  char* converted = nullptr;
  const int length = COsEncoding::AnsiToUTF8(printable, m_charset.c_str(), &converted);
  std::unique_ptr<char[]> owned(converted);
  m_asciiAsItself = length >= 0 && converted != nullptr && std::string_view(converted) == printable;
}

// Builds a new table and drops the one held before, so references from an earlier call end here.
const ByteConversions& RecordConversions::AskBytes() {
  m_bytes = std::make_unique<ByteConversions>(m_charset, m_asciiAsItself);
  return *m_bytes;
}

void RecordConversions::NameModel(const CNullable<EScaleType>& type) {
  // Has to start as null, since GetScaleTypeName frees whatever it finds there. It stays null for
  // a scale without a type or with one outside the name table.
  char* name = nullptr;
  if (type.HasValue()) GetScaleTypeName(static_cast<uint32_t>(type.GetValueOrDefault()), &name);
  m_modelName.reset(name);
  m_modelType = type;
}

// Writes the scale and store numbers as texts once, for the objects and keys that share them.
// std::to_chars adds no terminator, so one byte of each buffer is held back for it. The key writer
// is given its origin last, because it takes the texts written just before.
void RecordConversions::WriteOrigin(uint16_t scaleStoreWord, int useStore, const char* cwanId,
                                    const char* scaleStore) {
  const ScaleAndStoreNumbers numbers = SplitScaleAndStoreNumbers(scaleStoreWord, useStore);
  *std::to_chars(m_scaleId, m_scaleId + sizeof m_scaleId - 1, numbers.scaleNo).ptr = '\0';
  m_storeIsScales = !numbers.storeNo;
  if (numbers.storeNo) *std::to_chars(m_storeNo, m_storeNo + sizeof m_storeNo - 1, *numbers.storeNo).ptr = '\0';
  else m_scaleStore = scaleStore;
  m_cwanId = cwanId;
  m_originSource = OriginSource{scaleStoreWord, useStore};
  m_flowNos.Origin(cwanId, Store(), m_scaleId);
}

TransactionRecord::TransactionRecord(std::span<const uint8_t> payload, size_t layoutSize,
                                     const CVXObjectScale& scale, const char* ipPoint, RecordConversions& conversions,
                                     int useStore)
    : m_reader(payload, layoutSize),
      m_scale(scale),
      m_ipPoint(ipPoint),
      m_conversions(conversions),
      m_moneyDivisor(PowerOfTenFor(DecimalDigitsOf(scale))),
      m_scaleTypeName(conversions.ModelName(scale)) {
  // The word lies at the same offset in every record kind, so the kind need not be known here. The
  // origin must be taken before the two texts are fetched, or they would be those of an earlier
  // record.
  conversions.TakeOrigin(m_reader.U16(txn::kOffsetScaleStore), useStore, scale);
  m_scaleId = conversions.ScaleID();
  m_store = conversions.Store();
}

// Converts a field up to its first zero byte or its end, straight into the text's own buffer.
// Plain ASCII is copied by words, other bytes go through the table, and a field with a byte the
// table cannot convert is left to the host as a whole.
RecordText TransactionRecord::ConvertText(std::span<const uint8_t> field) {
  RecordText text;
  auto* written = reinterpret_cast<uint8_t*>(text.Reserve(ConvertedTextRoom(field.size())));
  const uint8_t* const bytes = field.data();
  const size_t size = field.size();
  const ByteConversions* table = nullptr;
  // Writes the byte's entry whole and moves on by its length; false when it has none.
  const auto writeEntry = [&](uint8_t byte) {
    // Fetched at the first byte that needs it, so a field of plain ASCII never asks for the table.
    if (table == nullptr) table = &m_conversions.Bytes();
    const uint64_t entry = (*table)[byte];
    // Always stores four bytes but moves on only by the entry's length; the next write or the
    // terminator covers the rest. The buffer therefore needs room beyond the text itself.
    EncodeFixed32(written, ByteConversions::Utf8Of(entry));
    written += ByteConversions::LengthOf(entry);
    return entry != 0;
  };
  size_t at = 0;
  bool converts = true;
  if (m_conversions.AsciiAsItself() && size >= sizeof(uint64_t)) {
    // Runs of printable ASCII as themselves, eight bytes a step (most fields are one such
    // run), and the bytes between them through the table, straight back into a run where
    // one starts. The last step reads the field's last eight bytes, moved down so that what
    // lies past the field reads as zero bytes and ends the run.
    while (at < size) {
      // For a field of 28 bytes with at = 24, the eight bytes from 20 are read and shifted down by
      // 32 bits. Bytes 24 to 27 are then lowest, with four zero bytes above. Reading back from the
      // end is why this path needs a field of at least eight bytes.
      const uint64_t chunk = at + sizeof(uint64_t) <= size
                                 ? DecodeFixed64(bytes + at)
                                 : DecodeFixed64(bytes + size - sizeof(uint64_t)) >> (8 * (at + sizeof(uint64_t) - size));
      // Stored before it is known how much of it is plain; written then moves only past the plain
      // part, so what follows is overwritten.
      EncodeFixed64(written, chunk);
      const uint64_t ends = plain_run::RunEnds(chunk, PlainBytes::PrintableAscii);
      if (ends == 0) {
        at += sizeof(uint64_t);
        written += sizeof(uint64_t);
        continue;
      }
      // The lowest mark gives the first byte that is not plain: a mark anywhere in bits 16 to 23
      // means two plain bytes come before it.
      const size_t plain = static_cast<size_t>(std::countr_zero(ends)) / 8;
      at += plain;
      written += plain;
      // The zero byte that ends most fields, or letters outside ASCII, which come alone, in
      // twos or at a word's end.
      for (; at < size; ++at) {
        const uint8_t byte = bytes[at];
        if (byte == 0) {
          *written = 0;
          return text;
        }
        // Back to whole words, with at on the plain byte. Each pass of the outer loop thus moves
        // forward by at least one byte.
        if (plain_run::IsPlain(byte, PlainBytes::PrintableAscii)) break;
        if (!(converts = writeEntry(byte))) break;
      }
      if (!converts) break;
    }
  } else {
    // Short fields, and charsets that change ASCII, take every byte through the table.
    for (; at < size && bytes[at] != 0 && (converts = writeEntry(bytes[at])); ++at) {
    }
  }
  // One byte without an entry discards all that was written so far, and the host converts the
  // field again from its start.
  if (!converts) {
    text.Adopt(GetHostText(field, m_conversions.Charset()));
    return text;
  }
  *written = 0;
  return text;
}

// Copies the bytes up to the first zero without converting them from the charset. A field with no
// zero byte still gets its terminator, for which Reserve keeps room.
RecordText TransactionRecord::CopyRawText(std::span<const uint8_t> field) {
  RecordText text;
  char* written = text.Reserve(field.size());
  written[CopyPlainRun(field, PlainBytes::NonZero, written)] = '\0';
  return text;
}

// The length does not count the terminator, hence the strict comparison here and the extra byte
// below. The buffer is not cleared, so the caller has to end the text itself.
char* RecordText::Reserve(size_t length) {
  if (length < kInlineSize) return m_inline;
  m_converted = std::make_unique_for_overwrite<char[]>(length + 1);
  return m_converted.get();
}

// Takes ownership of an array made with new[]. A null result needs its own flag, since an empty
// m_converted also stands for text kept inline.
void RecordText::Adopt(char* converted) {
  m_converted.reset(converted);
  m_isNull = converted == nullptr;
}

// Sets no FlowNo, because the key begins with the sales type, which is settled only in
// ApplyLineSales.
CVXHostObject<CVXObjectTicketRegistration> NewLine(TransactionRecord& record) {
  CVXHostObject<CVXObjectTicketRegistration> line = MakeHostObject<CVXObjectTicketRegistration>();
  record.FillOrigin(*line);
  line->SubNo(static_cast<int32_t>(record.SubNo()));
  line->TicketNo(static_cast<int32_t>(record.TicketNo()));
  line->Description(record.TextAt(txn::kOffsetDescription, txn::kDescriptionWidth).get());
  line->TradeDate(record.DateAt(txn::kOffsetDate));
  return line;
}

CVXHostObject<CVXObjectTicketRegistration> NewItemLine(TransactionRecord& record) {
  TransactionReader& reader = record.Reader();
  CVXHostObject<CVXObjectTicketRegistration> line = NewLine(record);
  line->AlternativeItemID(record.TextAt(txn::kOffsetAlternativeItem, txn::kAlternativeItemWidth).get());
  // Read once, as it also decides the unit of the price, the weight and the PLU: 0 means a weighed
  // line, and any other count, also a negative one, means pieces.
  const int16_t count = reader.I16(txn::kOffsetCount);
  const double amount = record.MoneyAt(txn::kOffsetLineAmount);
  line->Amount(amount);
  line->PriceToPay(amount);
  line->EffectivePrice(amount);

  const CVXHostObject<CVXObjectRegistrationPrice> price = MakeHostObject<CVXObjectRegistrationPrice>();
  price->BasePrice(record.MoneyAt(txn::kOffsetBasePrice));
  price->UnitPrice(record.MoneyAt(txn::kOffsetUnitPrice));
  price->UnitOfMeasureCode(UnitOf(count));
  price->ValueTypeName("BasePrice");
  line->BasePrice(price.get());

  line->Count(static_cast<double>(count));
  const CVXHostObject<CVXObjectRegistrationWeight> weight = MakeHostObject<CVXObjectRegistrationWeight>();
  weight->Value(record.WeightAt(txn::kOffsetWeight));
  weight->UnitOfMeasureCode(UnitOf(count));
  line->Weight(weight.get());

  const CVXHostObject<CVXObjectRegistrationPLU> plu = MakeHostObject<CVXObjectRegistrationPLU>();
  plu->Value(reader.I32(txn::kOffsetPluNo));
  plu->UnitOfMeasureCode(UnitOf(count));
  line->PLU(plu.get());
  return line;
}

// Any line kind other than 1, 2 and 9 is treated as a normal line. The returned and special kinds
// leave VoidType as it was.
void ApplyLineSales(TransactionRecord& record, const LineRules& rules, CVXObjectTicketRegistration& line,
                    CVXObjectTicket& ticket) {
  const uint8_t recordType = record.RecordType();
  switch (record.Reader().U16(txn::kOffsetLineKind)) {
    case kLineVoided:
      ApplyVoidedLine(recordType, rules, line, ticket);
      break;
    case kLineReturned:
      ApplyReturnedLine(rules, line, ticket);
      break;
    case kLineSpecial:
      if (rules.marksSellType) line.SellType(kSellSpecial);
      SetSales(line, ticket, ETicketType{9});
      break;
    default:
      ApplyNormalLine(recordType, rules, line, ticket);
      break;
  }
  const ETicketType sales = line.SalesType();
  // Comes after the switch because the key's kind is the final sales type: a line of type 60 gets
  // a key starting with "0060-". Returned lines use kind 0 instead of their own type.
  record.AssignFlowNo(line, sales == kSalesReturn ? 0 : sales);
}

// Looks at the sales type, not the record type, so it gives the right answer only after
// ApplyLineSales. A voided line of record type 2, for instance, has become a normal sale and stays
// a line.
bool LineStandsForTicket(const CVXObjectTicketRegistration& line) {
  const ETicketType sales = line.SalesType();
  return sales == 2 || sales == 3 || sales == 4;
}

void FillTicketFromLine(TransactionRecord& record, const CVXObjectTicketRegistration& line, CVXObjectTicket& ticket) {
  ticket.TicketNo(line.TicketNo());
  ticket.IPPoint(record.IPPoint());
  ticket.DeviceID(record.Scale().DeviceID());
  ticket.SubNo(1);
  ticket.Amount(line.Amount());
  ticket.PriceToPay(line.PriceToPay());
  ticket.ReceiptDate(line.TradeDate());
  ticket.UserID(static_cast<int32_t>(record.UserNo()));
  ticket.ScaleID(line.ScaleID());
  ticket.SalesType(line.SalesType());
  ticket.ScaleType(line.ScaleType());
  ticket.LocalStoreID(line.LocalStoreID());
  ticket.CWANID(line.CWANID());
  // Copied rather than built again: the key holds the line's sub-number, while the ticket's own is
  // set to 1 above.
  ticket.FlowNo(line.FlowNo());
  ticket.StringBak3(line.StringBak3());  // only Norvale lines carry one
}

// Takes the line over. One that stands for the ticket is copied field by field and freed on
// return; any other is released to the ticket's list, which holds it from then on.
void AttachLine(TransactionRecord& record, CVXHostObject<CVXObjectTicketRegistration> line, CVXObjectTicket& ticket) {
  if (LineStandsForTicket(*line)) {
    FillTicketFromLine(record, *line, ticket);
    return;
  }
  ticket.Registration()->push_back(line.release());
}

// Ticket records have odd types, mostly one above those of their lines: 61, 71 and 81 become 60
// just as lines of 60, 70 and 80 do. Type 1 and odd types not listed are normal sales.
ETicketType TicketSalesType(uint8_t recordType) {
  switch (recordType) {
    case 51: return ETicketType{50};
    case 61: case 71: case 81: return ETicketType{60};
    case 91: return ETicketType{90};
    case 101: case 111: case 121: return ETicketType{110};
    default: return kSalesNormal;
  }
}

// Only for ticket records, since item lines keep other values at these offsets. With an amount of
// 1000, a rounding of 3 and a discount of 50, the price to pay is 947, or 9.47 at two decimal
// digits.
void FillTicketTotals(TransactionRecord& record, CVXObjectTicket& ticket) {
  TransactionReader& reader = record.Reader();
  const int32_t amount = reader.I32(txn::kOffsetTicketAmount);
  const int32_t discount = reader.I32(txn::kOffsetDiscountAmount);
  const int16_t rounding = reader.I16(txn::kOffsetRounding);
  record.FillOrigin(ticket);
  // Wide, so that no record content can overflow the sum.
  ticket.PriceToPay(record.Money(int64_t{amount} - rounding - discount));
  ticket.Amount(record.Money(amount));
  ticket.TotalSum(record.Money(amount));
  ticket.DiscountAmount(record.Money(discount));
  ticket.CashSum(record.MoneyAt(txn::kOffsetCashSum));
  ticket.ReceiptDate(record.DateAt(txn::kOffsetDate));
  ticket.SubNo(static_cast<int32_t>(record.SubNo()));
  ticket.TicketNo(static_cast<int32_t>(record.TicketNo()));
  ticket.RoundAmount(record.Money(rounding));
}

void ApplyTicketSales(TransactionRecord& record, CVXObjectTicket& ticket) {
  constexpr int32_t kSellReturnedTicket = 2;
  ETicketType sales = TicketSalesType(record.RecordType());
  int32_t sell = kSellNormal;
  // The sign of the raw amount turns a normal sale into a return; tickets of other sales types
  // keep theirs even when the amount is negative.
  if (sales == kSalesNormal && record.Reader().I32(txn::kOffsetTicketAmount) < 0) {
    sales = kSalesReturn;
    sell = kSellReturnedTicket;
  }
  ticket.SellType(sell);
  ticket.SalesType(sales);
  // One above the sales type, so a ticket of type 60 has a key starting with "0061-" and its
  // lines, with "0060-", cannot share it.
  record.AssignFlowNo(ticket, sales + 1);
}

// The ticket number is passed in because payment records hold it as a signed value, unlike the
// other kinds. The caller still has to add method, value and SeqNo, and to assign the FlowNo after
// them, since a payment's key ends with its SeqNo.
CVXHostObject<CVXObjectTicketPayment> NewPayment(TransactionRecord& record, int32_t ticketNo,
                                                   const _STSystemTime& tradeTime, uint16_t userNo) {
  CVXHostObject<CVXObjectTicketPayment> payment = MakeHostObject<CVXObjectTicketPayment>();
  record.FillOrigin(*payment, userNo);
  payment->TradeTime(tradeTime);
  payment->SubNo(static_cast<int32_t>(record.SubNo()));
  payment->TicketNo(ticketNo);
  return payment;
}

}  // namespace vxn27
