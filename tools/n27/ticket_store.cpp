/*
 * Stores tickets in SQLite, recognises resends by their keys and notes jumps in each scale's
 * ticket numbers. The constructor opens or creates the database and, for writing, prepares the
 * statements that Store reuses; on a store opened for reading they do not exist, so Store needs
 * Access::Write. Store runs a batch in one transaction: StoreOne looks up the keys, has
 * CheckNumbering compare the number with the scale's last one, then inserts the ticket, its lines
 * and its payments. Gap events reach the caller only after the commit. Tickets and Gaps prepare
 * their own statements for each query and build their results from the rows.
 */
#include "n27/ticket_store.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>

#include "n27/cli.h"
#include "vxhost/object_json.h"

namespace n27 {
namespace {

// Raised in user_version when the tables are made; a database with another value is not ours.
constexpr int kSchemaVersion = 1;
// How long a write waits for another connection's lock before the datagram is left
// unacknowledged (the scale resends it).
constexpr int kBusyTimeoutMs = 250;
// Page size of a new store. Every commit writes each page it changed to the log, and a
// batch changes a leaf of each key index per scale in it, with a few rows on each: smaller
// pages write less for the same rows, while a ticket's row still fits on one.
constexpr int kPageSize = 2048;

// The unique flow_no in each of the first three tables serves the lookups of StoreOne with an
// index. The key of scales must stay (scale, store), since the upsert in setLastTicket names that
// pair as its conflict target. Being INTEGER PRIMARY KEY, tickets.id is the rowid, which is how
// StoreOne learns it after the insert.
constexpr const char* kSchema = R"(
CREATE TABLE tickets (
  id        INTEGER PRIMARY KEY,
  flow_no   TEXT NOT NULL UNIQUE,  -- the ticket's key, else its first line's or payment's
  scale     INTEGER NOT NULL,
  store     TEXT NOT NULL,
  ticket_no INTEGER,               -- the scale's ticket number, 0..65535
  received  TEXT NOT NULL,         -- when it was stored, UTC
  sender    TEXT NOT NULL,         -- ip:port
  object    TEXT NOT NULL          -- JSON form of the ticket object, without its lists
);
CREATE TABLE lines (
  flow_no   TEXT PRIMARY KEY,
  ticket_id INTEGER NOT NULL REFERENCES tickets(id),
  position  INTEGER NOT NULL,
  object    TEXT NOT NULL
);
CREATE TABLE payments (
  flow_no   TEXT PRIMARY KEY,
  ticket_id INTEGER NOT NULL REFERENCES tickets(id),
  position  INTEGER NOT NULL,
  object    TEXT NOT NULL
);
CREATE INDEX lines_by_ticket ON lines(ticket_id, position);
CREATE INDEX payments_by_ticket ON payments(ticket_id, position);
CREATE TABLE scales (
  scale          INTEGER NOT NULL,
  store          TEXT NOT NULL,
  last_ticket_no INTEGER NOT NULL,
  PRIMARY KEY (scale, store)
);
CREATE TABLE gaps (
  id       INTEGER PRIMARY KEY,
  scale    INTEGER NOT NULL,
  store    TEXT NOT NULL,
  previous INTEGER NOT NULL,
  next     INTEGER NOT NULL,
  kind     TEXT NOT NULL CHECK (kind IN ('skipped', 'restarted')),
  at       TEXT NOT NULL
);
)";

// Each field has a fixed width with leading zeros, so comparing two of these texts compares the
// times; the since filter depends on that. 7:08:09 and 12 ms gives T07:08:09.012Z.
std::string UtcNow() {
  using namespace std::chrono;
  // Cut to whole milliseconds, so that the rest after taking off the day splits into fields with a
  // fraction of 0 to 999.
  const time_point<system_clock, milliseconds> now = floor<milliseconds>(system_clock::now());
  const sys_days day = floor<days>(now);
  const year_month_day date(day);
  const hh_mm_ss<milliseconds> time(now - day);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  return text;
}

// The first key of a packet's ticket object: its own, else its first line's or payment's.
const char* SaleKey(const CVXObjectTicket& ticket) {
  if (ticket.FlowNo()) return ticket.FlowNo();
  for (const CVXObjectTicketRegistration* line : *ticket.Registration())
    if (line->FlowNo()) return line->FlowNo();
  for (const CVXObjectTicketPayment* payment : *ticket.Payment())
    if (payment->FlowNo()) return payment->FlowNo();
  // Null makes StoreOne answer Keyless and write nothing.
  return nullptr;
}

// The scale's ticket number the packet carries, as the 16 bits the record holds (a
// payment record reads it signed).
std::optional<int64_t> TicketNumber(const CVXObjectTicket& ticket) {
  // The first number found wins, in the order ticket, lines, payments; the tests of number keep
  // later ones from replacing it.
  std::optional<int32_t> number;
  if (ticket.TicketNo().HasValue()) number = ticket.TicketNo().GetValueOrDefault();
  for (const CVXObjectTicketRegistration* line : *ticket.Registration())
    if (!number && line->TicketNo().HasValue()) number = line->TicketNo().GetValueOrDefault();
  for (const CVXObjectTicketPayment* payment : *ticket.Payment())
    if (!number && payment->TicketNo().HasValue()) number = payment->TicketNo().GetValueOrDefault();
  if (!number) return std::nullopt;
  // Brings signed and unsigned readings of the same 16 bits together: -1 becomes 65535 and -5536
  // becomes 60000, while 60000 stays as it is. Without this CheckNumbering would see a jump
  // between a line and a payment of one ticket.
  return static_cast<int64_t>(static_cast<uint32_t>(*number) & 0xFFFFu);
}

// SQL NULL comes back as a null pointer and turns into an empty string. The text is copied because
// SQLite's pointer does not outlast the next step of the statement.
std::string ColumnText(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  return text ? reinterpret_cast<const char*>(text) : "";
}

}  // namespace

// A prepared statement with its parameters bound; every value from outside goes in as a
// bound parameter.
class TicketStore::Statement {
 public:
  Statement(sqlite3* db, const char* sql) : m_db(db) {
    // SQLite leaves the handle null when preparing fails, so nothing is lost although the
    // destructor does not run after this throw.
    if (sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK) throw StoreError(sqlite3_errmsg(db));
  }
  // sqlite3_close refuses to close a connection that still has statements, so m_statements has to
  // be dropped before m_db is closed.
  ~Statement() { sqlite3_finalize(m_statement); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Must come before binding on a reused statement, because SQLite rejects binds on one that is
  // still part way through its rows. Clearing the bindings makes a parameter left out NULL instead
  // of the value of the previous use. SQLite counts parameters from 1.
  Statement& Reset() {
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    m_next = 1;
    return *this;
  }
  Statement& Bind(int64_t value) {
    Check(sqlite3_bind_int64(m_statement, m_next++, value));
    return *this;
  }
  Statement& Bind(const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so callers may bind temporaries that are gone
    // before Step runs.
    Check(sqlite3_bind_text(m_statement, m_next++, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Statement& BindNull() {
    Check(sqlite3_bind_null(m_statement, m_next++));
    return *this;
  }
  // True while a row is there to read.
  bool Step() {
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    // Failures while running, such as a lock held beyond the busy timeout, leave here as
    // StoreError.
    Check(result);
    return false;
  }
  void Run() {
    while (Step()) {
    }
  }
  sqlite3_stmt* get() const { return m_statement; }

 private:
  void Check(int result) const {
    if (result != SQLITE_OK && result != SQLITE_ROW && result != SQLITE_DONE) throw StoreError(sqlite3_errmsg(m_db));
  }
  sqlite3* m_db;
  sqlite3_stmt* m_statement = nullptr;
  int m_next = 1;
};

// Preparing needs the tables to exist, so the constructor of the store makes this only after the
// schema is in place.
struct TicketStore::Statements {
  explicit Statements(sqlite3* db)
      : begin(db, "BEGIN IMMEDIATE"),
        commit(db, "COMMIT"),
        ticketKnown(db, "SELECT 1 FROM tickets WHERE flow_no = ?"),
        lineKnown(db, "SELECT 1 FROM lines WHERE flow_no = ?"),
        paymentKnown(db, "SELECT 1 FROM payments WHERE flow_no = ?"),
        addTicket(db, "INSERT INTO tickets (flow_no, scale, store, ticket_no, received, sender, object) VALUES (?, ?, ?, ?, ?, ?, ?)"),
        addLine(db, "INSERT INTO lines (flow_no, ticket_id, position, object) VALUES (?, ?, ?, ?)"),
        addPayment(db, "INSERT INTO payments (flow_no, ticket_id, position, object) VALUES (?, ?, ?, ?)"),
        lastTicket(db, "SELECT last_ticket_no FROM scales WHERE scale = ? AND store = ?"),
        setLastTicket(db, "INSERT INTO scales (scale, store, last_ticket_no) VALUES (?, ?, ?) "
                          "ON CONFLICT (scale, store) DO UPDATE SET last_ticket_no = excluded.last_ticket_no"),
        addGap(db, "INSERT INTO gaps (scale, store, previous, next, kind, at) VALUES (?, ?, ?, ?, ?, ?)") {}
  Statement begin, commit;
  Statement ticketKnown, lineKnown, paymentKnown;
  Statement addTicket, addLine, addPayment;
  Statement lastTicket, setLastTicket, addGap;
};

nlohmann::ordered_json GapEvent::Json() const {
  return {{"scale", scale}, {"store", store}, {"previous", previous}, {"next", next}, {"kind", kind}, {"at", at}};
}

// user_version decides what happens: kSchemaVersion is accepted, 0 leads to new tables if the
// store is opened for writing and the database is empty, and anything else is refused. Each
// refusal goes through refuse, which has to close the connection itself because the destructor
// does not run when a constructor throws.
TicketStore::TicketStore(const std::string& path, Access access, Sync sync) {
  const int flags = access == Access::Write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
  std::error_code ignored;
  // Asked before opening, since opening for writing may create the file and refuse removes only
  // what was not there before.
  const bool existed = std::filesystem::exists(path, ignored);
  // A store that could not be made leaves no file behind.
  const auto refuse = [&](const std::string& why) {
    // The text is built first because why can come from the connection that is closed next.
    const std::string message = "--db " + path + ": " + why;
    m_statements.reset();
    sqlite3_close(m_db);
    m_db = nullptr;
    if (!existed && access == Access::Write)
      for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path + suffix, ignored);
    throw InputError(message);
  };
  // A failed open usually still yields a handle, which carries the error text and must be closed.
  // With NOMUTEX SQLite does no locking of its own, so two threads must not use one store at the
  // same time.
  if (sqlite3_open_v2(path.c_str(), &m_db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
    refuse(m_db ? sqlite3_errmsg(m_db) : "cannot open it");
  sqlite3_extended_result_codes(m_db, 1);
  sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
  // SQLite opens a file it may not write for reading only; a service on it would take every
  // sale in and acknowledge none.
  if (access == Access::Write && sqlite3_db_readonly(m_db, "main") == 1) refuse("cannot be written (read-only), so no sale could be stored");
  try {
    // SQLite reads the file only when first asked for something, so a file that is no database
    // fails here rather than at the open.
    const int64_t found = SingleNumber("PRAGMA user_version");
    if (found == 0 && access == Access::Write) {
      // 0 is also what any database has that never set user_version, so only one without a single
      // table may be taken over.
      if (SingleNumber("SELECT count(*) FROM sqlite_schema") != 0) refuse("a database of something else, not a ticket store");
      // Has to come before the switch to WAL, after which SQLite no longer changes the page size.
      Execute(("PRAGMA page_size = " + std::to_string(kPageSize)).c_str());
      // WAL lets `n27 tickets` read while the service writes.
      Execute("PRAGMA journal_mode = WAL");
      // Tables and version go in together: an interrupted start leaves either an empty database,
      // which the next start fills, or a complete store.
      Execute("BEGIN IMMEDIATE");
      Execute(kSchema);
      Execute(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
      Execute("COMMIT");
    } else if (found != kSchemaVersion) {
      refuse(found == 0 ? "not a ticket store" : "a ticket store of another version (" + std::to_string(found) + ")");
    }
    // SQLite does not keep this setting in the file, so it is set at every open, for existing
    // stores too.
    Execute(sync == Sync::Full ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL");
    if (access == Access::Write) m_statements = std::make_unique<Statements>(m_db);
  } catch (const StoreError& error) {
    refuse(error.what());
  }
}

// A query without a row gives 0.
int64_t TicketStore::SingleNumber(const char* sql) const {
  Statement query(m_db, sql);
  return query.Step() ? sqlite3_column_int64(query.get(), 0) : 0;
}

TicketStore::~TicketStore() {
  m_statements.reset();
  sqlite3_close(m_db);
}

// Runs all statements in the text, which kSchema needs; a Statement would prepare only the first.
void TicketStore::Execute(const char* sql) const {
  char* message = nullptr;
  if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) == SQLITE_OK) return;
  const std::string text = message ? message : sqlite3_errmsg(m_db);
  sqlite3_free(message);
  throw StoreError(text);
}

std::vector<TicketStore::Outcome> TicketStore::Store(std::span<const Sale> sales, std::vector<GapEvent>* gaps) {
  std::vector<Outcome> outcomes;
  // Gap events wait here until the commit, so a batch that is rolled back reports none.
  std::vector<GapEvent> found;
  // One time for the whole batch: its tickets and gaps carry the same text, and only their ids
  // keep the order.
  const std::string now = UtcNow();
  try {
    // BEGIN IMMEDIATE takes the write lock before the first lookup, so no other connection can add
    // a key between a lookup and the insert that follows.
    m_statements->begin.Reset().Run();
    for (const Sale& sale : sales) outcomes.push_back(StoreOne(sale, now, &found));
    m_statements->commit.Reset().Run();
  } catch (const StoreError&) {
    // Nothing of the batch stays; the caller acknowledges none of it.
    if (!sqlite3_get_autocommit(m_db)) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    // The caller gets the first error, not that of the rollback. ROLLBACK is sent only while a
    // transaction is open, as BEGIN may have failed or SQLite may have rolled back by itself.
    throw;
  }
  gaps->insert(gaps->end(), found.begin(), found.end());
  return outcomes;
}

bool TicketStore::Known(Statement& lookup, const char* key) {
  return lookup.Reset().Bind(std::string(key)).Step();
}

// One known key, whether of the ticket, a line or a payment, makes the whole ticket a resend. Rows
// added earlier in the same transaction count too, so a ticket that comes twice in one batch gives
// Stored, then StoredAlready.
TicketStore::Outcome TicketStore::StoreOne(const Sale& sale, const std::string& now, std::vector<GapEvent>* gaps) {
  Statements& s = *m_statements;
  CVXObjectTicket& ticket = *sale.ticket;
  const char* key = SaleKey(ticket);
  if (key == nullptr) return Outcome::Keyless;
  if (Known(s.ticketKnown, key)) return Outcome::StoredAlready;
  for (const CVXObjectTicketRegistration* line : *ticket.Registration())
    if (line->FlowNo() && Known(s.lineKnown, line->FlowNo())) return Outcome::StoredAlready;
  for (const CVXObjectTicketPayment* payment : *ticket.Payment())
    if (payment->FlowNo() && Known(s.paymentKnown, payment->FlowNo())) return Outcome::StoredAlready;

  const std::optional<int64_t> ticketNo = TicketNumber(ticket);
  // Done only after the lookups: a resend of ticket 41 after 42 would otherwise be noted as a
  // restart.
  if (ticketNo) CheckNumbering(sale, *ticketNo, now, gaps);

  nlohmann::json object = vxjson::ToJson(ticket);
  // The lists get rows of their own; Tickets puts them back under these same names.
  object.erase("Registration");
  object.erase("Payment");
  s.addTicket.Reset().Bind(std::string(key)).Bind(sale.scale).Bind(sale.store);
  // Binds count up in column order, so a missing number needs an explicit NULL; left out, the time
  // would land in ticket_no.
  if (ticketNo) s.addTicket.Bind(*ticketNo);
  else s.addTicket.BindNull();
  s.addTicket.Bind(now).Bind(sale.sender).Bind(vxjson::Dump(object)).Run();
  // Read before the entries are added, because each of their inserts changes the last rowid.
  const int64_t ticketId = sqlite3_last_insert_rowid(m_db);

  // Lines and payments as rows of their tables, in list order, each written straight into
  // one reused text.
  std::string text;
  const auto addEntries = [&](Statement& add, auto& entries) {
    int64_t position = 0;
    for (auto* entry : entries) {
      // Entries without a key get no row and use up no position: keyed, keyless, keyed is stored
      // at positions 0 and 1.
      if (entry->FlowNo() == nullptr) continue;
      // AppendJson adds to the text, so without this each row would also hold the entries before
      // it.
      text.clear();
      vxjson::AppendJson(*entry, text);
      add.Reset().Bind(std::string(entry->FlowNo())).Bind(ticketId).Bind(position++).Bind(text).Run();
    }
  };
  addEntries(s.addLine, *ticket.Registration());
  addEntries(s.addPayment, *ticket.Payment());
  return Outcome::Stored;
}

// With 41 as the last number, 42 passes, 45 is noted as skipped and 3 as restarted, as is 0 after
// 65535. The first ticket of a scale and store has nothing to compare with and only sets the
// number.
void TicketStore::CheckNumbering(const Sale& sale, int64_t ticketNo, const std::string& now, std::vector<GapEvent>* gaps) {
  Statements& s = *m_statements;
  if (s.lastTicket.Reset().Bind(sale.scale).Bind(sale.store).Step()) {
    const int64_t last = sqlite3_column_int64(s.lastTicket.get(), 0);
    if (ticketNo == last) return;
    if (ticketNo != last + 1) {
      GapEvent gap{sale.scale, sale.store, last, ticketNo, ticketNo > last ? "skipped" : "restarted", now};
      // Part of the batch's transaction, so the row disappears with the batch if that fails.
      s.addGap.Reset().Bind(gap.scale).Bind(gap.store).Bind(gap.previous).Bind(gap.next).Bind(gap.kind).Bind(gap.at).Run();
      gaps->push_back(std::move(gap));
    }
  }
  // Also set after a jump, so counting goes on from the new number: after 41 and 3, a 4 is in
  // order.
  s.setLastTicket.Reset().Bind(sale.scale).Bind(sale.store).Bind(ticketNo).Run();
}

namespace {

// The WHERE clause of a query and the values it binds, in order.
struct Filter {
  std::string sql;
  std::optional<int64_t> scale;
  std::optional<std::string> since;
};

// The numbers ?1 and ?2 are fixed, so each value keeps its place when the other is absent.
// timeColumn becomes part of the SQL text and must be a column name from the code, never input.
Filter MakeFilter(const TicketStore::Query& query, const char* timeColumn) {
  Filter filter;
  std::string where;
  if (query.scale) where += " AND scale = ?1";
  if (query.since) where += std::string(" AND ") + timeColumn + " >= ?2";
  // Drops the leading AND with its space, 4 characters: a filter on since alone becomes WHERE
  // received >= ?2.
  filter.sql = where.empty() ? "" : " WHERE" + where.substr(4);
  filter.scale = query.scale;
  filter.since = query.since;
  return filter;
}

// Binds by fixed index, as the running count of Statement::Bind would put a lone since at 1.
void BindFilter(sqlite3_stmt* statement, const Filter& filter) {
  if (filter.scale) sqlite3_bind_int64(statement, 1, *filter.scale);
  if (filter.since) sqlite3_bind_text(statement, 2, filter.since->c_str(), -1, SQLITE_TRANSIENT);
}

}  // namespace

std::vector<TicketStore::StoredTicket> TicketStore::Tickets(const Query& query) const {
  const Filter filter = MakeFilter(query, "received");
  Statement tickets(m_db, ("SELECT id, flow_no, scale, store, ticket_no, received, sender, object FROM tickets" + filter.sql +
                           " ORDER BY id").c_str());
  BindFilter(tickets.get(), filter);
  Statement lines(m_db, "SELECT object FROM lines WHERE ticket_id = ? ORDER BY position");
  Statement payments(m_db, "SELECT object FROM payments WHERE ticket_id = ? ORDER BY position");
  // Shared by both lists; the statements are prepared once and reset for each ticket.
  const auto list = [](Statement& statement, int64_t id) {
    nlohmann::json objects = nlohmann::json::array();
    statement.Reset().Bind(id);
    while (statement.Step()) objects.push_back(nlohmann::json::parse(ColumnText(statement.get(), 0)));
    return objects;
  };
  std::vector<StoredTicket> found;
  while (tickets.Step()) {
    sqlite3_stmt* row = tickets.get();
    const int64_t id = sqlite3_column_int64(row, 0);
    StoredTicket ticket{ColumnText(row, 1), static_cast<int32_t>(sqlite3_column_int64(row, 2)), ColumnText(row, 3), std::nullopt,
                        ColumnText(row, 5), ColumnText(row, 6), nlohmann::json::parse(ColumnText(row, 7))};
    // SQLite reads NULL as the integer 0, which is also a valid ticket number, so the type has to
    // be asked.
    if (sqlite3_column_type(row, 4) != SQLITE_NULL) ticket.ticketNo = sqlite3_column_int64(row, 4);
    nlohmann::json registrations = list(lines, id);
    nlohmann::json paid = list(payments, id);
    // An empty list is left out of the object, so readers must expect the name to be missing.
    if (!registrations.empty()) ticket.object["Registration"] = std::move(registrations);
    if (!paid.empty()) ticket.object["Payment"] = std::move(paid);
    found.push_back(std::move(ticket));
  }
  return found;
}

std::vector<GapEvent> TicketStore::Gaps(const Query& query) const {
  const Filter filter = MakeFilter(query, "at");
  Statement gaps(m_db, ("SELECT scale, store, previous, next, kind, at FROM gaps" + filter.sql + " ORDER BY id").c_str());
  BindFilter(gaps.get(), filter);
  std::vector<GapEvent> found;
  while (gaps.Step()) {
    sqlite3_stmt* row = gaps.get();
    found.push_back({static_cast<int32_t>(sqlite3_column_int64(row, 0)), ColumnText(row, 1), sqlite3_column_int64(row, 2),
                     sqlite3_column_int64(row, 3), ColumnText(row, 4), ColumnText(row, 5)});
  }
  return found;
}

std::string ParseSince(const std::string& text) {
  static const std::regex kForm(R"((\d{4}-\d{2}-\d{2})(?:[T ](\d{2}:\d{2})(:\d{2})?)?Z?)");
  std::smatch parts;
  if (!std::regex_match(text, parts, kForm))
    throw InputError("--since " + text + ": expected a UTC time YYYY-MM-DD[THH:MM[:SS]]");
  // A time of 08:30 becomes T08:30:00. The closing Z must go: a dot sorts before Z, so a ticket
  // stored at 08:30:00.500Z would fall before 08:30:00Z and be missed, while it sorts after
  // 08:30:00.
  return parts[1].str() + "T" + (parts[2].matched ? parts[2].str() : "00:00") + (parts[3].matched ? parts[3].str() : ":00");
}

}  // namespace n27
