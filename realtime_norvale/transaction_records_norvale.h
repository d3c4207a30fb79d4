// The record parsers of the Norvale edition: each fills the new ticket from one record.
#pragma once

#include "realtime/transaction_record.h"
#include "vxhost/objects/ticket.h"

namespace vxn27::nvl {

// Types 1, 20 and the odd types from 51: the ticket's totals and its payments.
void ParseTicket(TransactionRecord& record, CVXObjectTicket& ticket);
// Every type no other parser takes: one item line, or the sales type of types 9 and 12.
void ParseRegistration(TransactionRecord& record, CVXObjectTicket& ticket);
// Type 6: up to three payments with card, discount and confirmation data.
void ParsePayment(TransactionRecord& record, CVXObjectTicket& ticket);
// Type 5: one payment per payment method set in the mask.
void ParsePaymentMask(TransactionRecord& record, CVXObjectTicket& ticket);

}  // namespace vxn27::nvl
