// The tickets n27 tickets and n27 report read: a store's ticket store, or head office's of
// every store or of one, by what --db names.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "intake/ticket_source.h"

namespace n27 {

// Whether --db names head office's PostgreSQL rather than a store's file.
bool IsHeadOffice(const std::string& db);

// Opens the tickets --db names and gives them to `read`. store: head office's tickets of that
// store only; refused for a store's own ticket store, which holds its own tickets only.
void ReadTickets(const std::string& db, const std::optional<std::string>& store,
                 const std::function<void(const TicketSource&)>& read);

}  // namespace n27
