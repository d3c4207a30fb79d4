// The transaction key (FlowNo) every ticket, item line and payment carries, and the model
// name of the scale that sent it.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>

#include "vxhost/nullable.h"
#include "vxhost/objects/ticket.h"

namespace vxn27 {

// "kind-CWANID-store-scale-YYYYMMDD-hhmmss-ticket-subno-sequence", at most 99 characters.
// Null CWANID and store texts give empty fields, a null scale text gives "0".
std::string BuildFlowNo(const char* cwanId, const char* localStoreId, const char* scaleId, const _STSystemTime& date,
                        int32_t ticketNo, int32_t subNo, int32_t sequence, int32_t kind);

// *name := new[] model name of scale type 0..28; any other type frees *name, sets it null
// and returns false.
bool GetScaleTypeName(uint32_t scaleType, char** name);

// "00" to "99", two characters each, for writing numbers two digits a step.
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes transaction keys, keeping what the last key was made of: the records of a scale
// share its network, store and scale texts, and the keys of one record its date and numbers
// too, so each key writes again only the parts that changed, and always its kind and
// sequence number. A record gives its origin once, for all of its keys. One per protocol:
// it is not for two threads at once.
class FlowNoWriter {
 public:
  static constexpr size_t kKeySpace = 256;  // a cut key and the widest numbers behind it

  // The network, store and scale texts of the keys that follow; written again only when
  // one differs from the last origin's.
  void Origin(const char* cwanId, const char* localStoreId, const char* scaleId);
  // The key of the last origin with this date and these numbers, valid until the next call.
  // Inline where it writes only the kind and sequence number, as it does for most keys: the
  // others of their record or sale have the same origin, date and numbers.
  const char* Key(const _STSystemTime& date, int32_t ticketNo, int32_t subNo, int32_t sequence, int32_t kind) {
    if (m_sequenceAt && FourDigits(kind) && FourDigits(sequence) && m_numbers == Numbers{date, ticketNo, subNo}) {
      WriteFourDigits(m_key, kind);
      WriteFourDigits(m_key + *m_sequenceAt, sequence);
      return m_key;
    }
    return WriteKey(date, ticketNo, subNo, sequence, kind);
  }
  // The key BuildFlowNo gives, valid until the next call.
  const char* Key(const char* cwanId, const char* localStoreId, const char* scaleId, const _STSystemTime& date,
                  int32_t ticketNo, int32_t subNo, int32_t sequence, int32_t kind) {
    Origin(cwanId, localStoreId, scaleId);
    return Key(date, ticketNo, subNo, sequence, kind);
  }

  // Sets the object's FlowNo from its own CWANID, store, scale, date and numbers, read back
  // after they are set. Tickets take their ReceiptDate and sequence 0, lines their TradeDate
  // and sequence 0, payments their TradeTime and SeqNo.
  template <class T>
  void Assign(T& object, int32_t kind) {
    Origin(object.CWANID(), object.LocalStoreID(), object.ScaleID());
    AssignInOrigin(object, kind);
  }
  // The same for an object whose network, store and scale texts are the last origin's: only
  // its date and numbers are read back.
  void AssignInOrigin(CVXObjectTicket& ticket, int32_t kind) {
    ticket.FlowNo(Key(ticket.ReceiptDate(), ticket.TicketNo(), ticket.SubNo(), 0, kind));
  }
  void AssignInOrigin(CVXObjectTicketRegistration& line, int32_t kind) {
    line.FlowNo(Key(line.TradeDate(), line.TicketNo(), line.SubNo(), 0, kind));
  }
  void AssignInOrigin(CVXObjectTicketPayment& payment, int32_t kind) {
    payment.FlowNo(Key(payment.TradeTime(), payment.TicketNo(), payment.SubNo(), payment.SeqNo(), kind));
  }

 private:
  const char* WriteKey(const _STSystemTime& date, int32_t ticketNo, int32_t subNo, int32_t sequence, int32_t kind);
  // Numbers that %04d writes as four digits, without a sign.
  static constexpr bool FourDigits(int32_t number) { return number >= 0 && number <= 9999; }
  static void WriteFourDigits(char* to, int32_t number) {
    const auto value = static_cast<uint32_t>(number);
    std::memcpy(to, &kDigitPairs[2 * (value / 100)], 2);
    std::memcpy(to + 2, &kDigitPairs[2 * (value % 100)], 2);
  }
  // The date as the object holds it (its day of the week and milliseconds only make a key
  // be written again that reads the same), and the numbers.
  struct Numbers {
    _STSystemTime date;
    int32_t ticketNo, subNo;
    // Compared as bytes: none of them is padding.
    bool operator==(const Numbers& other) const { return std::memcmp(this, &other, sizeof other) == 0; }
  };
  static_assert(std::has_unique_object_representations_v<Numbers>);
  // "-<network>-<store>-<scale>-", cut where the key would be, and what it was made of.
  std::optional<std::array<std::string, 3>> m_origin;
  size_t m_originEnd = 0;
  // Behind the origin: "YYYYMMDD-hhmmss-<ticket>-<sub>-".
  std::optional<Numbers> m_numbers;
  size_t m_middleEnd = 0;
  char m_middle[kKeySpace];
  // The last key, and where its sequence number is while its middle is the kept one and its
  // kind and sequence number are four characters wide.
  char m_key[kKeySpace];
  std::optional<size_t> m_sequenceAt;
};

}  // namespace vxn27
