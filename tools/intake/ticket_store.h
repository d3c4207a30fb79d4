// The intake service's ticket store: an SQLite database (WAL) of the tickets the scales
// pushed, their item lines and payments, each keyed by its transaction key (FlowNo), and
// per scale the last ticket number seen, with the gaps found in the numbering.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "intake/ticket_source.h"
#include "vxhost/objects/ticket.h"

struct sqlite3;

namespace n27 {

// A failure of the database while the service runs (locked, read-only, full, ...).
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A ticket object the plug-in made from one packet, with where it came from.
struct Sale {
  int32_t scale = 0;
  std::string store;   // as "CommunicationData" names it; may be empty
  std::string sender;  // "ip:port"
  CVXObjectTicket* ticket = nullptr;
};

// A skipped ticket number (next > previous + 1) or a restart of the numbering (next <
// previous) on one scale.
struct GapEvent {
  int32_t scale = 0;
  std::string store;
  int64_t previous = 0;
  int64_t next = 0;
  std::string kind;  // "skipped" or "restarted"
  std::string at;    // UTC, ISO 8601
  nlohmann::ordered_json Json() const;
};

// How many stored tickets head office has not committed yet, and when the oldest of them was
// stored (UTC text; empty when none waits).
struct ForwardBacklog {
  int64_t count = 0;
  std::string oldestReceived;
  // Seconds from the oldest one's storing to now; 0 when none waits.
  int64_t AgeSeconds() const;
};

class TicketStore : public TicketSource {
 public:
  // Write: the intake's writer. Read: a reader of the store as it is. Forward: the forwarder's
  // connection beside the writer, which reads the tickets and writes how far head office has
  // committed them, and nothing else (the writer has made or upgraded the store).
  enum class Access { Write, Read, Forward };
  // When a commit returns. Full: on the disk, so that an acknowledged ticket outlives a
  // power cut too. Normal: in the log file the system holds, so that it outlives the
  // service being killed, not the computer going down; it saves a flush per commit.
  enum class Sync { Full, Normal };
  // Payments' card numbers as the writer stores them (see MaskedCardNumber).
  enum class CardNumbers { Masked, Full };
  // Opens the database; for writing it is created with its tables when new (the database and
  // its log files readable by their owner alone, as they hold card numbers), or upgraded when
  // an earlier version made it (read as it is otherwise). A store on media that cannot be
  // written is read as it is. Throws InputError naming the file when it cannot be opened or
  // is not a ticket store.
  TicketStore(const std::string& path, Access access, Sync sync = Sync::Full, CardNumbers cards = CardNumbers::Masked);
  ~TicketStore();
  TicketStore(const TicketStore&) = delete;
  TicketStore& operator=(const TicketStore&) = delete;

  enum class Outcome {
    Stored,         // new: written with its lines and payments
    StoredAlready,  // a resend: one of its keys is in the store
    Keyless,        // nothing with a key in it (a payment record without payments)
  };
  // Writes the sales in one transaction and commits it: either all of them are in the
  // store when this returns, or none is and StoreError says why. Gap events found on the
  // way are appended to *gaps. Unless the store keeps full card numbers, those of the sales'
  // ticket objects are masked in place before they are written. A sale whose date or time
  // cannot be (month 13, hour 25) is stored all the same, flagged suspect with the reason:
  // refused, it would be sent again for ever.
  std::vector<Outcome> Store(std::span<const Sale> sales, std::vector<GapEvent>* gaps);

  // The stored tickets, oldest first, each in the JSON form of the host's ticket object
  // with its lines and payments.
  using Query = TicketQuery;
  struct StoredTicket {
    std::string key;
    int32_t scale;
    std::string store;
    std::optional<int64_t> ticketNo;
    std::string received;
    std::string sender;
    nlohmann::json object;
    std::optional<std::string> suspect;  // why its date or time cannot be; none in stores before version 3
  };
  std::vector<StoredTicket> Tickets(const Query& query) const;
  using TicketRow = n27::TicketRow;
  // The tickets Tickets would give, oldest first, one row at a time, the objects not parsed.
  void VisitTickets(const Query& query, const std::function<void(const TicketRow&)>& visit) const override;
  std::vector<GapEvent> Gaps(const Query& query) const;

  // A scale's sales at a glance: when its last ticket was stored and, of the tickets stored
  // from `from` until before `until` (UTC times "YYYY-MM-DDTHH:MM:SS", as `since`), how many,
  // the sum of their amounts and the gaps found in their numbering then. Today's tickets are
  // found by the time they were stored; a scale that never sold has its whole table read.
  struct ScaleSales {
    std::optional<std::string> lastStored;  // as stored: UTC, ISO 8601
    int64_t tickets = 0;
    double amount = 0;
    int64_t gaps = 0;
  };
  ScaleSales Sales(int32_t scale, const std::string& from, const std::string& until) const;
  // The tickets head office has not committed yet, oldest first, at most `limit`, each with
  // its id in the store; the last id visited (0: none waits). after: only those past this id
  // too (the ones after a batch on its way).
  int64_t VisitUnforwarded(size_t limit, const std::function<void(int64_t id, const TicketRow&)>& visit, int64_t after = 0) const;
  // Head office has committed every ticket up to this id (Forward only).
  void MarkForwarded(int64_t through);
  ForwardBacklog Backlog() const;

 private:
  class Statement;
  struct Statements;
  struct Row;
  struct Known;
  class FirstVersionLists;
  class Checkpointer;
  // SQLite's call after every commit, with the pages now in the log.
  static int OnCommit(void* store, sqlite3* db, const char* name, int logPages);
  Outcome StoreOne(const Sale& sale, const Row& row, const std::string& now, std::vector<GapEvent>* gaps);
  void CheckNumbering(const Sale& sale, int64_t ticketNo, const std::string& now, std::vector<GapEvent>* gaps);
  void WriteLastTicketNumbers();
  void Upgrade(int64_t from);
  void MoveFirstVersionTables();
  void OpenForReading(const std::string& path);
  void SetVersion();
  void Execute(const char* sql) const;
  int64_t SingleNumber(const char* sql) const;
  sqlite3* m_db = nullptr;
  int m_version = 0;  // of the tables as they are on the disk
  std::unique_ptr<Statements> m_statements;  // the writer's, prepared once
  std::unique_ptr<Known> m_known;            // the writer's
  std::unique_ptr<Checkpointer> m_checkpointer;  // the writer's
  std::string m_storedForms;  // the writer's: the JSON forms of the batch being stored
  CardNumbers m_cards = CardNumbers::Masked;
};

// The date and time of the sale in a transaction key, "YYYYMMDD-HHMMSS": its fifth and fourth
// fields from the end (ticket, sub-number and sequence number follow them); empty in a key
// with fewer fields. Any text it gives finds the key again in the store's key index.
std::string_view SoldAt(std::string_view key);

// A card number as it is stored and shown: its first six and last four characters kept and
// the rest `*`. A number of ten characters or fewer would show whole that way; it keeps its
// last four at most and never more than half of it, the rest `*` (so "1234567890" is
// "******7890", "12345" is "***45"). A character is a UTF-8 sequence or a byte that is none;
// a masked number masks to itself.
std::string MaskedCardNumber(std::string_view number);
// Masks the card number of every payment in a ticket object's JSON form.
void MaskCardNumbers(nlohmann::json& ticket);

// "YYYY-MM-DD", "YYYY-MM-DDTHH:MM" or "YYYY-MM-DDTHH:MM:SS" (a space for the T and a
// closing Z allowed) as "YYYY-MM-DDTHH:MM:SS"; throws InputError naming the option.
std::string ParseSince(const std::string& text, const std::string& option = "--since");

}  // namespace n27
