// Where stored tickets are read from: a store's own ticket store, or head office's tickets of
// every store. What reads tickets (n27 tickets, reports) visits the tickets of a query one
// row at a time, whichever holds them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace n27 {

// since and until: UTC times "YYYY-MM-DDTHH:MM:SS", compared with the time each ticket was
// stored (since included, until not); limit: the first so many.
struct TicketQuery {
  std::optional<int32_t> scale;
  std::optional<std::string> since;
  std::optional<std::string> until;
  std::optional<int64_t> limit;
};

// A stored ticket as a query reads it, its texts those of the row being read: they last until
// the visit returns.
struct TicketRow {
  std::string_view key;
  int32_t scale;
  std::string_view store;
  std::optional<int64_t> ticketNo;
  std::string_view received;
  std::string_view sender;
  std::string_view object;  // the ticket object's JSON form as the store keeps it (one line, keys in order)
  std::optional<std::string_view> suspect;
};

class TicketSource {
 public:
  virtual ~TicketSource() = default;
  // The tickets of the query, oldest first, one row at a time, the objects not parsed: a
  // query over any number of tickets holds one of them.
  virtual void VisitTickets(const TicketQuery& query, const std::function<void(const TicketRow&)>& visit) const = 0;
};

}  // namespace n27
