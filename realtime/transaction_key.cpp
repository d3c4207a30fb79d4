#include "realtime/transaction_key.h"

#include <array>
#include <cstdio>

#include "vxhost/os.h"

namespace vxn27 {
namespace {

constexpr size_t kFlowNoBuffer = 100;  // the key is cut at 99 characters

// Row k names the model of scale type k; this plug-in serves row 5.
constexpr std::array<const char*, 29> kScaleModelNames = {
    "n22", "n23", "n24", "n25", "n26", "n27", "n28", "n29", "n30", "n31",
    "n32", "n33", "n34", "n35", "Unknown", "n37", "n38", "n39", "n40", "n41",
    "n42", "n43", "n44", "n45", "n46", "n47", "n48", "n49", "n50"};

// Formats the key into buffer without allocating; the common path of every packet.
void FormatFlowNo(char (&buffer)[kFlowNoBuffer], const char* cwanId, const char* localStoreId, const char* scaleId,
                  const _STSystemTime& date, int32_t ticketNo, int32_t subNo, int32_t sequence, int32_t kind) {
  std::snprintf(buffer, sizeof buffer, "%04d-%s-%s-%s-%04d%02d%02d-%02d%02d%02d-%06d-%06d-%04d", kind,
                cwanId ? cwanId : "", localStoreId ? localStoreId : "", scaleId ? scaleId : "0", date.wYear,
                date.wMonth, date.wDay, date.wHour, date.wMinute, date.wSecond, ticketNo, subNo, sequence);
}

template <class T>
void SetFlowNo(T& object, const CNullable<_STSystemTime>& date, int32_t sequence, int32_t kind) {
  char buffer[kFlowNoBuffer] = {};
  FormatFlowNo(buffer, object.CWANID(), object.LocalStoreID(), object.ScaleID(), date, object.TicketNo(),
               object.SubNo(), sequence, kind);
  object.FlowNo(buffer);
}

}  // namespace

std::string BuildFlowNo(const char* cwanId, const char* localStoreId, const char* scaleId, const _STSystemTime& date,
                        int32_t ticketNo, int32_t subNo, int32_t sequence, int32_t kind) {
  char buffer[kFlowNoBuffer] = {};
  FormatFlowNo(buffer, cwanId, localStoreId, scaleId, date, ticketNo, subNo, sequence, kind);
  return buffer;
}

bool GetScaleTypeName(uint32_t scaleType, char** name) {
  if (name == nullptr) return false;
  // A caller's earlier text would be lost either way; the contract is that callers pass null.
  delete[] *name;
  *name = nullptr;
  if (scaleType >= kScaleModelNames.size()) return false;
  COsString::Copy(kScaleModelNames[scaleType], name);
  return true;
}

void AssignFlowNo(CVXObjectTicket& ticket, int32_t kind) { SetFlowNo(ticket, ticket.ReceiptDate(), 0, kind); }

void AssignFlowNo(CVXObjectTicketRegistration& line, int32_t kind) { SetFlowNo(line, line.TradeDate(), 0, kind); }

void AssignFlowNo(CVXObjectTicketPayment& payment, int32_t kind) {
  SetFlowNo(payment, payment.TradeTime(), payment.SeqNo(), kind);
}

}  // namespace vxn27
