// A stored ticket as `n27 tickets` prints it and the store's HTTP side streams it: one JSON
// line a ticket object with its lines and payments.
#pragma once

#include <string>

#include "intake/ticket_store.h"

namespace n27 {

// Appends the ticket's line (without its line break) to out, as showing it through its parsed
// form would: card numbers masked unless showSecrets (a store written with full numbers, or by
// an earlier version, may hold them), the suspect flag as its member "suspect".
void AppendTicketLine(const TicketStore::TicketRow& ticket, bool showSecrets, std::string& out);

}  // namespace n27
