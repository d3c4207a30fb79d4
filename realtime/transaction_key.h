// The transaction key (FlowNo) every ticket, item line and payment carries, and the model
// name of the scale that sent it.
#pragma once

#include <cstdint>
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

}  // namespace vxn27
