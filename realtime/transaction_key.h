// The transaction key (FlowNo) every ticket, item line and payment carries, and the model
// name of the scale that sent it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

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

// Sets the object's FlowNo from its own CWANID, store, scale, date and numbers, read back
// after they are set. Tickets take their ReceiptDate and sequence 0, lines their TradeDate
// and sequence 0, payments their TradeTime and SeqNo.
void AssignFlowNo(CVXObjectTicket& ticket, int32_t kind);
void AssignFlowNo(CVXObjectTicketRegistration& line, int32_t kind);
void AssignFlowNo(CVXObjectTicketPayment& payment, int32_t kind);

// The keys of the payments of one record, which differ only in their SeqNo: the rest of
// the key is made from the first payment and kept, and each payment gets its own sequence
// number behind it. Every payment assigned must have the first one's CWANID, store, scale,
// trade time and numbers.
class PaymentKeys {
 public:
  static constexpr size_t kKeySpace = 256;  // a cut key and the widest numbers behind it

  explicit PaymentKeys(int32_t kind) : m_kind(kind) {}
  // Sets the payment's FlowNo as AssignFlowNo(payment, kind) would.
  void Assign(CVXObjectTicketPayment& payment);

 private:
  int32_t m_kind;
  std::optional<size_t> m_sequenceAt;  // set by the first payment
  char m_key[kKeySpace];
};

}  // namespace vxn27
