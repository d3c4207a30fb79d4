// What every transaction record parser shares: reading one received record with the
// money, weight, date and text conversions of the host, the scale-and-store rule, and the
// filling of tickets, item lines and payments that all parsers do alike.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "frame/record_io.h"
#include "frame/record_text.h"
#include "realtime/transaction_key.h"
#include "realtime/transaction_layout.h"
#include "vxhost/common.h"
#include "vxhost/objects/ticket.h"

namespace vxn27 {

// Sales types the parsers give tickets and lines.
inline constexpr ETicketType kSalesNormal{0};
inline constexpr ETicketType kSalesReturn{300};

// The scale number and store text a 16-bit scale-and-store word stands for under the
// host's UseStore setting: 1 splits it into 5 scale bits and 11 store bits, 2 into three
// scale digits and two store digits of its five-digit decimal form, anything else makes
// the whole word the scale number with the fallback store.
struct ScaleAndStore {
  int32_t scaleNo;
  std::string store;
};
ScaleAndStore SplitScaleAndStore(uint16_t word, int useStore, const char* fallbackStore);
// The same rule in numbers: no store number where the fallback store applies.
struct ScaleAndStoreNumbers {
  int32_t scaleNo;
  std::optional<int32_t> storeNo;
};
ScaleAndStoreNumbers SplitScaleAndStoreNumbers(uint16_t word, int useStore);

// What a protocol keeps from record to record: the charset of the text fields, with
// whether it writes printable ASCII as itself (asked of the host's converter once, so that
// such fields, the most of them, need no conversion per packet) and, from the first byte of
// any other kind on, what it makes of each byte; the model name of the last scale type
// seen; the scale number and store texts of the last record; and the parts of the last
// transaction key.
class RecordConversions {
 public:
  explicit RecordConversions(std::string charset);
  const std::string& Charset() const { return m_charset; }
  bool AsciiAsItself() const { return m_asciiAsItself; }
  // Asked of the host when first needed: traffic of plain ASCII never needs it.
  const ByteConversions& Bytes() { return m_bytes ? *m_bytes : AskBytes(); }
  // The scale's model name, or null when it has no scale type.
  const char* ModelName(const CVXObjectScale& scale) {
    const CNullable<EScaleType> type = scale.ScaleType();
    if (!(type == m_modelType)) NameModel(type);
    return m_modelName.get();
  }
  // Takes the origin of a record: the scale number and store its scale-and-store word
  // stands for under the UseStore rule (useStore 0: the whole word, with the scale's own
  // store), and the scale's network text, as the origin of the keys that follow. A scale's
  // records carry the same word and its object the same texts, so the texts are written
  // again, and given to the key writer, only when the word, the rule or one of the
  // scale's texts changes. ScaleID and Store hold until the next record's origin.
  void TakeOrigin(uint16_t scaleStoreWord, int useStore, const CVXObjectScale& scale) {
    // A null network or store text stands in the key and the objects as an empty one.
    const char* cwanId = scale.CWANID() ? scale.CWANID() : "";
    const char* scaleStore = scale.LocalStoreID() ? scale.LocalStoreID() : "";
    if (!m_originSource || m_originSource->scaleStoreWord != scaleStoreWord || m_originSource->useStore != useStore ||
        std::strcmp(m_cwanId.c_str(), cwanId) != 0 ||
        (m_storeIsScales && std::strcmp(m_scaleStore.c_str(), scaleStore) != 0))
      WriteOrigin(scaleStoreWord, useStore, cwanId, scaleStore);
  }
  const char* ScaleID() const { return m_scaleId; }
  const char* Store() const { return m_storeIsScales ? m_scaleStore.c_str() : m_storeNo; }
  // Sets the key of an object of the last record, which FillOrigin filled from its origin.
  template <class T>
  void AssignFlowNo(T& object, int32_t kind) {
    m_flowNos.AssignInOrigin(object, kind);
  }

 private:
  const ByteConversions& AskBytes();
  void NameModel(const CNullable<EScaleType>& type);
  void WriteOrigin(uint16_t scaleStoreWord, int useStore, const char* cwanId, const char* scaleStore);
  std::string m_charset;
  bool m_asciiAsItself;
  std::unique_ptr<ByteConversions> m_bytes;
  CNullable<EScaleType> m_modelType;
  std::unique_ptr<char[]> m_modelName;
  // The last origin: what it was taken from, and the scale number in decimal (at most 11
  // characters) and the store, the number in the word or a copy of the scale's own.
  struct OriginSource {
    uint16_t scaleStoreWord;
    int useStore;
  };
  std::optional<OriginSource> m_originSource;
  std::string m_cwanId;
  char m_scaleId[12];
  char m_storeNo[12];
  bool m_storeIsScales = false;
  std::string m_scaleStore;
  FlowNoWriter m_flowNos;
};

// The room a text field of width bytes converts into: each byte written as one character of
// UTF-8, and past it what a last whole step of eight bytes or a whole entry writes.
constexpr size_t ConvertedTextRoom(size_t width) { return width * ByteConversions::kMaxLength + sizeof(uint64_t); }

// A text field read from a record: written inline while it converts byte by byte, else the
// host's conversion of it; null when it does not convert.
class RecordText {
 public:
  const char* get() const { return m_converted ? m_converted.get() : m_isNull ? nullptr : m_inline; }

 private:
  friend class TransactionRecord;
  // Room for length bytes and the terminator.
  char* Reserve(size_t length);
  // The host's conversion of the field, null when it failed.
  void Adopt(char* converted);
  // The widest text field.
  static constexpr size_t kInlineSize = ConvertedTextRoom(32) + 1;
  char m_inline[kInlineSize];  // left unwritten until a field is written into it
  bool m_isNull = false;
  std::unique_ptr<char[]> m_converted;
};

// Every layout of a transaction record begins with the fields every record has.
using TransactionReader = CoveringRecordReader<txn::kCommonFieldsEnd>;

// One received record. Reads whole records in place and short ones through a zero-padded
// copy of layoutSize bytes, so no field reads past the payload. The decimal digits, the
// scale-and-store fields, the scale's model name and the origin of its transaction keys
// are looked up once, when the record is made.
class TransactionRecord {
 public:
  // useStore: the UseStore rule to apply to the word at offset 76 (0: the whole word).
  TransactionRecord(std::span<const uint8_t> payload, size_t layoutSize, const CVXObjectScale& scale,
                    const char* ipPoint, RecordConversions& conversions, int useStore);
  // Every layout's fields lie within its layoutSize; debug and sanitizer builds stop at
  // one read outside it once the record has been parsed.
  ~TransactionRecord() { CheckInLayout(m_reader); }
  TransactionRecord(const TransactionRecord&) = delete;
  TransactionRecord& operator=(const TransactionRecord&) = delete;

  uint8_t RecordType() { return m_reader.U8(txn::kOffsetRecordType); }
  uint16_t SubNo() { return m_reader.U16(txn::kOffsetSubNo); }
  uint16_t TicketNo() { return m_reader.U16(txn::kOffsetTicketNo); }
  uint16_t UserNo() { return m_reader.U16(txn::kOffsetUserNo); }
  size_t Received() const { return m_reader.received(); }
  TransactionReader& Reader() { return m_reader; }

  // The record integer (or a wider sum of record integers) as a host amount.
  double Money(int64_t value) const { return static_cast<double>(value) / m_moneyDivisor; }
  double MoneyAt(size_t offset) { return Money(m_reader.I32(offset)); }
  // The s32 weight at offset, in kilograms.
  double WeightAt(size_t offset) {
    return CVXCommon::TransWeight(static_cast<long>(m_reader.I32(offset)), kGramsToKilograms);
  }
  // The six date and time bytes at offset, one signed byte each, read as one field: outside
  // the layout it reads as zeros, as every field does.
  _STSystemTime DateAt(size_t offset) {
    static constexpr uint8_t kNoDate[txn::kDateWidth] = {};
    const std::span<const uint8_t> field = m_reader.Bytes(offset, txn::kDateWidth);
    const uint8_t* bytes = field.empty() ? kNoDate : field.data();
    const auto at = [bytes](size_t index) { return static_cast<uint16_t>(static_cast<int8_t>(bytes[index])); };
    const auto year = static_cast<uint16_t>(CVXCommon::GetFullYear(static_cast<int8_t>(bytes[2])));
    return MakeSystemTime(year, at(1), at(0), at(3), at(4), at(5));
  }
  // The text field up to its first zero byte, converted from the scale's charset: byte by
  // byte in one pass while the bytes allow it, else by the host as a whole.
  RecordText TextAt(size_t offset, size_t width) { return ConvertText(m_reader.Bytes(offset, width)); }
  // The field's bytes up to the first zero byte, unconverted: card numbers are the card's
  // own bytes, not text of the scale's charset.
  RecordText RawTextAt(size_t offset, size_t width) { return CopyRawText(m_reader.Bytes(offset, width)); }

  const CVXObjectScale& Scale() const { return m_scale; }
  const char* IPPoint() const { return m_ipPoint; }
  const char* ScaleID() const { return m_scaleId; }
  const char* ScaleTypeName() const { return m_scaleTypeName; }

  // Sets the key of an object filled through FillOrigin, as FlowNoWriter::Assign does: the
  // record gave the writer its origin when it was made.
  template <class T>
  void AssignFlowNo(T& object, int32_t kind) {
    m_conversions.AssignFlowNo(object, kind);
  }

  // Where an object comes from: scale, store, sender, device, operator, network and model.
  template <class T>
  void FillOrigin(T& object) {
    FillOrigin(object, UserNo());
  }
  // The same for records that keep the operator number elsewhere.
  template <class T>
  void FillOrigin(T& object, uint16_t userNo) {
    object.ScaleID(m_scaleId);
    object.LocalStoreID(m_store);
    object.IPPoint(m_ipPoint);
    object.DeviceID(m_scale.DeviceID());
    object.UserID(static_cast<int32_t>(userNo));
    object.CWANID(m_scale.CWANID());
    object.ScaleType(m_scaleTypeName);
  }

 private:
  RecordText ConvertText(std::span<const uint8_t> field);
  static RecordText CopyRawText(std::span<const uint8_t> field);
  static constexpr double kGramsToKilograms = 0.001;
  TransactionReader m_reader;
  const CVXObjectScale& m_scale;
  const char* m_ipPoint;
  RecordConversions& m_conversions;
  double m_moneyDivisor;  // 10 to the scale's decimal digits
  // The scale number and store texts, the protocol's for this record.
  const char* m_scaleId;
  const char* m_store;
  const char* m_scaleTypeName;
};

// How a protocol treats the sales fields of an item line.
struct LineRules {
  bool marksSellType;            // lines get SellType 1, 2, 9 or 0 by their kind
  bool unsignsReturns;           // returned lines carry positive count, weight and negated prices
  ETicketType salesOf100To120;   // sales type of record types 100, 110 and 120
};

// A new line with its numbers, description, date and origin, without an item.
CVXHostObject<CVXObjectTicketRegistration> NewLine(TransactionRecord& record);
// A new item line with its numbers, item, prices, count, weight, texts, date and origin,
// before the sales fields.
CVXHostObject<CVXObjectTicketRegistration> NewItemLine(TransactionRecord& record);

// Sets the sales fields of line and ticket by the line kind and the record type, and then
// the line's key.
void ApplyLineSales(TransactionRecord& record, const LineRules& rules, CVXObjectTicketRegistration& line,
                    CVXObjectTicket& ticket);

// Lines of sales types 2, 3 and 4 stand for the whole ticket: the ticket takes their values.
bool LineStandsForTicket(const CVXObjectTicketRegistration& line);
void FillTicketFromLine(TransactionRecord& record, const CVXObjectTicketRegistration& line, CVXObjectTicket& ticket);
// Appends the line to the ticket, or fills the ticket from it and drops it.
void AttachLine(TransactionRecord& record, CVXHostObject<CVXObjectTicketRegistration> line, CVXObjectTicket& ticket);

using txn::IsTicketRecord;

// The sales type of a ticket record by its record type (51: 50; 61, 71, 81: 60; 91: 90;
// 101, 111, 121: 110; every other: normal).
ETicketType TicketSalesType(uint8_t recordType);

// The totals of a ticket record that both standard protocols read alike: amounts, cash,
// discount, rounding, date, numbers and origin.
void FillTicketTotals(TransactionRecord& record, CVXObjectTicket& ticket);

// Sales type and sell type of a standard ticket record: a negative amount makes a normal
// ticket a return. Then the ticket's key.
void ApplyTicketSales(TransactionRecord& record, CVXObjectTicket& ticket);

// A new payment with the record's sub-number, the given ticket number, trade time and
// operator, and the record's origin.
CVXHostObject<CVXObjectTicketPayment> NewPayment(TransactionRecord& record, int32_t ticketNo,
                                                   const _STSystemTime& tradeTime, uint16_t userNo);
inline CVXHostObject<CVXObjectTicketPayment> NewPayment(TransactionRecord& record, int32_t ticketNo,
                                                          const _STSystemTime& tradeTime) {
  return NewPayment(record, ticketNo, tradeTime, record.UserNo());
}

}  // namespace vxn27
