#include "intake/ticket_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <regex>
#include <string_view>

#include "driver/errors.h"
#include "driver/input_files.h"
#include "vxhost/object_json.h"

namespace n27 {
namespace {

// Raised in user_version when the tables are made; a database with another value is not ours.
// The first version kept lines and payments as rows of their own tables; the second had no
// suspect column; the third no index on the time each ticket was stored; the fourth did not
// know how far head office had its tickets. A store of any of them is read as it is and
// upgraded when the service opens it.
constexpr int kSchemaVersion = 5;
constexpr int kFirstSchemaVersion = 1;
constexpr int kSecondSchemaVersion = 2;
constexpr int kFirstFlaggingVersion = 3;
constexpr int kFirstIndexedVersion = 4;
constexpr int kFirstForwardingVersion = 5;
// How long a write waits for another connection's lock before the datagram is left
// unacknowledged (the scale resends it).
constexpr int kBusyTimeoutMs = 250;
constexpr int kForwarderBusyTimeoutMs = 5000;
// Page size of a new store. A commit writes every page it changed to the log, each page with
// two writes to the file, and the batch's ticket rows fill a few pages together; on 4 KB pages
// they take fewer pages, and fewer writes, than on smaller ones. (A store made with other
// pages keeps them.)
constexpr int kPageSize = 4096;
// Pages in the log after which it is copied back into the database (SQLite's own default),
// and past which a commit copies them itself, whatever else goes on, so that the log stays
// bounded.
constexpr int kCheckpointPages = 1000;
constexpr int kLogBoundPages = 8 * kCheckpointPages;

// What a commit writes for a ticket: its row, appended, a row of the key index per key, a row
// of the time's index (kTicketIndexes), appended too, and its scale's last ticket number, the
// scales sharing a page.
constexpr const char* kTicketTables = R"(
CREATE TABLE tickets (
  id        INTEGER PRIMARY KEY,
  flow_no   TEXT NOT NULL,         -- the ticket's key, else its first line's or payment's
  scale     INTEGER NOT NULL,
  store     TEXT NOT NULL,
  ticket_no INTEGER,               -- the scale's ticket number, 0..65535
  received  TEXT NOT NULL,         -- when it was stored, UTC
  sender    TEXT NOT NULL,         -- ip:port
  object    TEXT NOT NULL,         -- JSON form of the ticket object with its lines and payments
  suspect   TEXT                   -- why its date or time cannot be ("month 13"); NULL when it can
);
-- Every transaction key stored, the ticket's and its lines' and payments', once: what a
-- resend is known by. Ordered by the sale's date and time first, which the key carries, so
-- that the keys of the sales the scales push together lie together.
CREATE TABLE keys (
  sold_at   TEXT NOT NULL,         -- the key's date and time, "YYYYMMDD-HHMMSS"
  flow_no   TEXT NOT NULL,
  ticket_id INTEGER NOT NULL REFERENCES tickets(id),
  PRIMARY KEY (sold_at, flow_no)
) WITHOUT ROWID;
CREATE TABLE scales (
  scale          INTEGER NOT NULL,
  store          TEXT NOT NULL,
  last_ticket_no INTEGER NOT NULL,
  PRIMARY KEY (scale, store)
) WITHOUT ROWID;
)";
// What `n27 tickets --since` finds its tickets by, so that it does not read the whole table.
// Tickets are stored in time order, so the index grows at its end: one page more a commit.
// `--scale` reads the whole table: an index on the scale would take a row at each scale's
// place, a page each for the scales of a commit, and slow every commit down by a half.
constexpr const char* kTicketIndexes = R"(
CREATE INDEX tickets_by_received ON tickets(received);
)";
// How far head office has committed the store's tickets: every ticket up to this id is there.
// The tickets after it are forwarded, oldest first, and it moves only once head office has
// committed them, so a forwarder stopped anywhere sends at most one batch again, which head
// office knows by its keys.
constexpr const char* kForwardingTable = R"(
CREATE TABLE forwarding (position INTEGER NOT NULL);
INSERT INTO forwarding VALUES (0);
)";
constexpr const char* kGapTable = R"(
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

std::string UtcNow() {
  using namespace std::chrono;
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

// The distinct transaction keys of a packet's ticket object, the ticket's own first, then its
// lines' and payments'; the first is the sale's key.
std::vector<const char*> SaleKeys(const CVXObjectTicket& ticket) {
  std::vector<const char*> keys;
  const auto add = [&keys](const char* key) {
    if (key != nullptr && std::none_of(keys.begin(), keys.end(), [key](const char* known) { return std::strcmp(known, key) == 0; }))
      keys.push_back(key);
  };
  add(ticket.FlowNo());
  for (const CVXObjectTicketRegistration* line : *ticket.Registration()) add(line->FlowNo());
  for (const CVXObjectTicketPayment* payment : *ticket.Payment()) add(payment->FlowNo());
  return keys;
}

// Appends the ticket's JSON form as the store keeps it: with those of its lines and payments
// that carry a key, as every version of the store has kept them.
void AppendStoredForm(CVXObjectTicket& ticket, std::string& out) {
  const auto keyed = [](const auto& entries) { return std::all_of(entries.begin(), entries.end(), [](const auto* entry) { return entry->FlowNo() != nullptr; }); };
  if (keyed(*ticket.Registration()) && keyed(*ticket.Payment())) return vxjson::AppendJson(ticket, out);
  nlohmann::json object = vxjson::ToJson(ticket);
  for (const char* list : {"Registration", "Payment"}) {
    const auto found = object.find(list);
    if (found == object.end()) continue;
    nlohmann::json kept = nlohmann::json::array();
    for (nlohmann::json& entry : *found)
      if (entry.contains("FlowNo")) kept.push_back(std::move(entry));
    if (kept.empty()) object.erase(found);
    else *found = std::move(kept);
  }
  out += vxjson::Dump(object);
}

// The scale's ticket number the packet carries, as the 16 bits the record holds (a
// payment record reads it signed).
std::optional<int64_t> TicketNumber(const CVXObjectTicket& ticket) {
  std::optional<int32_t> number;
  if (ticket.TicketNo().HasValue()) number = ticket.TicketNo().GetValueOrDefault();
  for (const CVXObjectTicketRegistration* line : *ticket.Registration())
    if (!number && line->TicketNo().HasValue()) number = line->TicketNo().GetValueOrDefault();
  for (const CVXObjectTicketPayment* payment : *ticket.Payment())
    if (!number && payment->TicketNo().HasValue()) number = payment->TicketNo().GetValueOrDefault();
  if (!number) return std::nullopt;
  return static_cast<int64_t>(static_cast<uint32_t>(*number) & 0xFFFFu);
}

std::string ColumnText(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  return text ? reinterpret_cast<const char*>(text) : "";
}

// What in a date or time of the sale cannot be: a scale's clock gone wrong or a field the
// scale left unset (0xFF, which reads as 65535). The year comes from one byte and can be
// anything from 1872 to 2127, so it is not judged.
void NoteImpossible(const CNullable<_STSystemTime>& value, std::vector<std::string>* reasons) {
  if (!value.HasValue()) return;
  const _STSystemTime time = value.GetValueOrDefault();
  const auto note = [reasons](bool possible, const char* field, unsigned number) {
    const std::string reason = std::string(field) + " " + std::to_string(number);
    if (!possible && std::find(reasons->begin(), reasons->end(), reason) == reasons->end()) reasons->push_back(reason);
  };
  const bool monthPossible = time.wMonth >= 1 && time.wMonth <= 12;
  note(monthPossible, "month", time.wMonth);
  const std::chrono::year_month_day_last last(std::chrono::year(time.wYear), std::chrono::month_day_last(std::chrono::month(monthPossible ? time.wMonth : 1)));
  const unsigned lastDay = monthPossible ? static_cast<unsigned>(last.day()) : 31;
  note(time.wDay >= 1 && time.wDay <= lastDay, "day", time.wDay);
  note(time.wHour <= 23, "hour", time.wHour);
  note(time.wMinute <= 59, "minute", time.wMinute);
  note(time.wSecond <= 59, "second", time.wSecond);
}

// Why the sale's dates and times cannot be, "month 13, hour 25"; empty when they can.
std::string Suspect(const CVXObjectTicket& ticket) {
  std::vector<std::string> reasons;
  NoteImpossible(ticket.ReceiptDate(), &reasons);
  for (const CVXObjectTicketRegistration* line : *ticket.Registration()) NoteImpossible(line->TradeDate(), &reasons);
  for (const CVXObjectTicketPayment* payment : *ticket.Payment()) NoteImpossible(payment->TradeTime(), &reasons);
  std::string joined;
  for (const std::string& reason : reasons) joined += (joined.empty() ? "" : ", ") + reason;
  return joined;
}

void MaskTicketCardNumbers(CVXObjectTicket& ticket) {
  for (CVXObjectTicketPayment* payment : *ticket.Payment())
    if (payment->CardNo() != nullptr) payment->CardNo(MaskedCardNumber(payment->CardNo()).c_str());
}

// A new store is made readable and writable by its owner alone before anything is in it;
// SQLite gives its log and shared-memory files the database's permissions.
void CreateForOwnerAlone(const std::string& path) {
  if (!std::ofstream(FilePath(path), std::ios::binary)) return;  // SQLite says what is wrong with the path
  std::error_code ignored;
  std::filesystem::permissions(FilePath(path), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::replace, ignored);
}

// Whether a reader's first read failed for want of the shared-memory file: it could not make
// it, or open it, or may not write it.
bool CannotShareTheLog(int error) { return (error & 0xFF) == SQLITE_CANTOPEN || (error & 0xFF) == SQLITE_READONLY; }

// Whether the store's log holds nothing: none beside it, or an empty one.
bool LogIsEmpty(const std::string& path) {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(FilePath(path + "-wal"), error);
  return error ? !std::filesystem::exists(FilePath(path + "-wal"), error) : size == 0;
}

// The path as a URI that opens the database immutable: read without a lock or the shared-memory
// file, which a folder that cannot be written cannot get.
std::string ImmutableUri(const std::string& path) {
  std::error_code ignored;
  std::string absolute = PathText(std::filesystem::absolute(FilePath(path), ignored));
  if (absolute.empty()) absolute = path;
  if (absolute.front() != '/') absolute.insert(0, "/");  // a drive letter
  std::string uri = "file:";
  for (const unsigned char c : absolute) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr("/-._~:", c) != nullptr;
    if (plain && c != 0) {
      uri += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri + "?immutable=1";
}

}  // namespace

// A prepared statement with its parameters bound; every value from outside goes in as a
// bound parameter.
class TicketStore::Statement {
 public:
  Statement(sqlite3* db, const char* sql) : m_db(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK) throw StoreError(sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(m_statement); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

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
    Check(sqlite3_bind_text(m_statement, m_next++, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
    return *this;
  }
  // A text that stays where it is until the statement has run: bound without a copy. An empty
  // view may point nowhere, which SQLite would take for NULL; it is bound as the empty text.
  Statement& BindInPlace(std::string_view text) {
    Check(sqlite3_bind_text(m_statement, m_next++, text.empty() ? "" : text.data(), static_cast<int>(text.size()), SQLITE_STATIC));
    return *this;
  }
  // A transaction key as the key index holds it.
  Statement& BindKey(std::string_view key) { return BindInPlace(SoldAt(key)).BindInPlace(key); }
  // A column of another statement's row, of whatever type it holds.
  Statement& BindColumn(const Statement& row, int column) {
    Check(sqlite3_bind_value(m_statement, m_next++, sqlite3_column_value(row.m_statement, column)));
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
    Check(result);
    return false;
  }
  void Run() {
    while (Step()) {
    }
  }
  // The first column of the first row, if there is one. The statement is reset after it: one
  // left on a row would hold its read of the database past the transaction, and the log
  // could then never be checkpointed back into the database and would grow without bound.
  std::optional<int64_t> FirstNumber() {
    std::optional<int64_t> value;
    if (Step()) value = sqlite3_column_int64(m_statement, 0);
    sqlite3_reset(m_statement);
    return value;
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

struct TicketStore::Statements {
  explicit Statements(sqlite3* db)
      : begin(db, "BEGIN IMMEDIATE"),
        commit(db, "COMMIT"),
        dataVersion(db, "PRAGMA data_version"),
        lastTicketId(db, "SELECT max(id) FROM tickets"),
        addTicket(db, "INSERT INTO tickets (id, flow_no, scale, store, ticket_no, received, sender, object, suspect) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        // A key stored already adds no row: that is how a resend is known.
        addKey(db, "INSERT INTO keys (sold_at, flow_no, ticket_id) VALUES (?, ?, ?) ON CONFLICT DO NOTHING"),
        removeKey(db, "DELETE FROM keys WHERE sold_at = ? AND flow_no = ?"),
        lastTicket(db, "SELECT last_ticket_no FROM scales WHERE scale = ? AND store = ?"),
        setLastTicket(db, "INSERT INTO scales (scale, store, last_ticket_no) VALUES (?, ?, ?) "
                          "ON CONFLICT (scale, store) DO UPDATE SET last_ticket_no = excluded.last_ticket_no"),
        addGap(db, "INSERT INTO gaps (scale, store, previous, next, kind, at) VALUES (?, ?, ?, ?, ?, ?)") {}
  Statement begin, commit, dataVersion;
  Statement lastTicketId, addTicket, addKey, removeKey;
  Statement lastTicket, setLastTicket, addGap;
};

// What the writer knows of the store from its own transactions, so that a ticket need not
// read it: the last ticket's id and each scale's last ticket number. It holds while no other
// connection has committed to the store, and is dropped when a transaction of the writer's
// fails, to be read again as the next transaction needs it.
struct TicketStore::Known {
  struct Scale {
    std::optional<int64_t> lastTicketNo;  // none: the scale has no row yet
    bool changed = false;                 // in this transaction, not yet written
  };
  std::optional<int64_t> dataVersion;   // the store's, when this was last true
  std::optional<int64_t> lastTicketId;  // 0: no ticket yet
  std::map<std::pair<int32_t, std::string>, Scale> scales;
  void Drop() {
    lastTicketId.reset();
    scales.clear();
  }
};

// A sale as it is written, made before its transaction so that the write lock is held for
// the writing alone.
struct TicketStore::Row {
  std::vector<const char*> keys;  // its distinct transaction keys, the sale's own first
  std::optional<int64_t> ticketNo;
  std::string_view object;  // the ticket's stored JSON form, in the batch's forms
  std::string suspect;      // empty: nothing impossible in it
};

// Copies the log back into the database on a thread and connection of its own, so that the
// replies do not wait for the bulk of a checkpoint and, with --sync normal, its flushes of the
// disk. The log only starts over once a checkpoint has copied all of it and the writer begins
// its next transaction; as the writer goes on committing while this thread copies, the
// writer itself copies what came after (a few pages), and the log starts over.
class TicketStore::Checkpointer {
 public:
  explicit Checkpointer(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK ||
        // A connection that has read nothing yet does not know the database keeps a log.
        sqlite3_exec(m_db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) != SQLITE_OK) {
      const std::string why = m_db ? sqlite3_errmsg(m_db) : "cannot open it";
      sqlite3_close(m_db);
      throw StoreError(why);
    }
    m_thread = std::thread([this] { Run(); });
  }
  ~Checkpointer() {
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
    sqlite3_close(m_db);
  }
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

  // Passive: it copies what no reader still needs and waits for no one. A checkpoint that
  // fails loses nothing: the pages stay in the log for the next one.
  static void Copy(sqlite3* db) { sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr); }

  enum class State { Idle, Copying, Copied };
  // Where the thread stands; Copied turns Idle once asked, the writer taking the rest over.
  State Take() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    const State state = m_state;
    if (state == State::Copied) m_state = State::Idle;
    return state;
  }
  void Start() {
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      m_state = State::Copying;
    }
    m_wake.notify_one();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [this] { return m_state == State::Copying || m_stop; });
      if (m_stop) return;
      lock.unlock();
      Copy(m_db);
      lock.lock();
      m_state = State::Copied;
    }
  }
  sqlite3* m_db = nullptr;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  State m_state = State::Idle;
  bool m_stop = false;
  std::thread m_thread;
};

int TicketStore::OnCommit(void* store, sqlite3* db, const char*, int logPages) {
  Checkpointer& checkpointer = *static_cast<TicketStore*>(store)->m_checkpointer;
  if (logPages >= kLogBoundPages) {
    Checkpointer::Copy(db);
  } else if (logPages >= kCheckpointPages) {
    const Checkpointer::State state = checkpointer.Take();
    if (state == Checkpointer::State::Idle) checkpointer.Start();
    else if (state == Checkpointer::State::Copied) Checkpointer::Copy(db);
  }
  // The commit has happened whatever a checkpoint did.
  return SQLITE_OK;
}

nlohmann::ordered_json GapEvent::Json() const {
  return {{"scale", scale}, {"store", store}, {"previous", previous}, {"next", next}, {"kind", kind}, {"at", at}};
}

TicketStore::TicketStore(const std::string& path, Access access, Sync sync, CardNumbers cards) : m_cards(cards) {
  const int flags = access == Access::Write     ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                    : access == Access::Forward ? SQLITE_OPEN_READWRITE
                                                : SQLITE_OPEN_READONLY;
  std::error_code ignored;
  const bool existed = std::filesystem::exists(FilePath(path), ignored);
  // A store that could not be made leaves no file behind.
  const auto refuse = [&](const std::string& why) {
    const std::string message = "--db " + path + ": " + why;
    m_checkpointer.reset();
    m_statements.reset();
    sqlite3_close(m_db);
    m_db = nullptr;
    if (!existed && access == Access::Write)
      for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(FilePath(path + suffix), ignored);
    throw InputError(message);
  };
  if (access == Access::Write && !existed) CreateForOwnerAlone(path);
  if (sqlite3_open_v2(path.c_str(), &m_db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
    refuse(m_db ? sqlite3_errmsg(m_db) : "cannot open it");
  // A reader of a store in a folder it cannot write (read-only media) cannot make the
  // shared-memory file that reading a log needs, nor open one it may not write. A store closed
  // cleanly has an empty log or none (a reader leaves an empty one): all of it is in the
  // database file, which is then read as it is, immutable.
  if (access == Access::Read && sqlite3_exec(m_db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) != SQLITE_OK &&
      CannotShareTheLog(sqlite3_extended_errcode(m_db)) && LogIsEmpty(path)) {
    sqlite3_close(m_db);
    m_db = nullptr;
    if (sqlite3_open_v2(ImmutableUri(path).c_str(), &m_db, flags | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, nullptr) != SQLITE_OK)
      refuse(m_db ? sqlite3_errmsg(m_db) : "cannot open it");
  }
  sqlite3_extended_result_codes(m_db, 1);
  sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
  // SQLite opens a file it may not write for reading only; a service on it would take every
  // sale in and acknowledge none.
  if (access == Access::Write && sqlite3_db_readonly(m_db, "main") == 1) refuse("cannot be written (read-only), so no sale could be stored");
  try {
    const int64_t found = SingleNumber("PRAGMA user_version");
    if (found == 0 && access == Access::Write) {
      if (SingleNumber("SELECT count(*) FROM sqlite_schema") != 0) refuse("a database of something else, not a ticket store");
      Execute(("PRAGMA page_size = " + std::to_string(kPageSize)).c_str());
      // WAL lets `n27 tickets` read while the service writes.
      Execute("PRAGMA journal_mode = WAL");
      Execute("BEGIN IMMEDIATE");
      Execute(kTicketTables);
      Execute(kTicketIndexes);
      Execute(kGapTable);
      Execute(kForwardingTable);
      SetVersion();
      Execute("COMMIT");
    } else if (found >= kFirstSchemaVersion && found < kSchemaVersion && access == Access::Write) {
      Upgrade(found);
    } else if (found < kFirstSchemaVersion || found > kSchemaVersion) {
      refuse(found == 0 ? "not a ticket store" : "a ticket store of another version (" + std::to_string(found) + ")");
    } else if (access == Access::Forward && found != kSchemaVersion) {
      refuse("a ticket store of version " + std::to_string(found) + ", not yet upgraded by the intake");
    }
    m_version = access == Access::Write ? kSchemaVersion : static_cast<int>(found);
    // The forwarder's one write waits for the intake's commits, which are short.
    if (access == Access::Forward) sqlite3_busy_timeout(m_db, kForwarderBusyTimeoutMs);
    Execute(sync == Sync::Full ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL");
    if (access == Access::Write) {
      m_statements = std::make_unique<Statements>(m_db);
      m_known = std::make_unique<Known>();
      m_checkpointer = std::make_unique<Checkpointer>(path);
      sqlite3_wal_hook(m_db, OnCommit, this);
    }
  } catch (const StoreError& error) {
    refuse(error.what());
  }
}

void TicketStore::SetVersion() { Execute(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str()); }

// The first version kept a ticket's lines and payments as rows of tables of their own; its
// ticket objects are put together from them, as it showed them.
class TicketStore::FirstVersionLists {
 public:
  explicit FirstVersionLists(sqlite3* db)
      : m_lines(db, "SELECT object FROM lines WHERE ticket_id = ? ORDER BY position"),
        m_payments(db, "SELECT object FROM payments WHERE ticket_id = ? ORDER BY position") {}
  // The ticket object of a row with the ticket's id in column 0 and its own object in column 7.
  nlohmann::json Object(const Statement& row) {
    const int64_t id = sqlite3_column_int64(row.get(), 0);
    nlohmann::json object = nlohmann::json::parse(ColumnText(row.get(), 7));
    Attach(m_lines, id, "Registration", object);
    Attach(m_payments, id, "Payment", object);
    return object;
  }

 private:
  static void Attach(Statement& list, int64_t id, const char* name, nlohmann::json& object) {
    nlohmann::json entries = nlohmann::json::array();
    list.Reset().Bind(id);
    while (list.Step()) entries.push_back(nlohmann::json::parse(ColumnText(list.get(), 0)));
    if (!entries.empty()) object[name] = std::move(entries);
  }
  Statement m_lines, m_payments;
};

// A store of an earlier version becomes one of this version in one transaction; a failure
// leaves it as it was. The second version's tickets go on as they were, none flagged: what is
// impossible in them was not looked at when they were stored.
void TicketStore::Upgrade(int64_t from) {
  Execute("BEGIN IMMEDIATE");
  if (from == kFirstSchemaVersion) MoveFirstVersionTables();
  else if (from == kSecondSchemaVersion) Execute("ALTER TABLE tickets ADD COLUMN suspect TEXT");
  if (from < kFirstIndexedVersion) Execute(kTicketIndexes);
  // Its tickets have not been forwarded: head office gets them all, oldest first.
  if (from < kFirstForwardingVersion) Execute(kForwardingTable);
  SetVersion();
  Execute("COMMIT");
}

// The first version's tickets move into this version's tables: every ticket with its lines
// and payments under its own id, every key, each scale's last ticket number; the gaps stay as
// they are.
void TicketStore::MoveFirstVersionTables() {
  Execute("ALTER TABLE tickets RENAME TO first_tickets; ALTER TABLE scales RENAME TO first_scales;");
  Execute(kTicketTables);
  {
    Statement old(m_db, "SELECT id, flow_no, scale, store, ticket_no, received, sender, object FROM first_tickets ORDER BY id");
    FirstVersionLists lists(m_db);
    Statement add(m_db, "INSERT INTO tickets (id, flow_no, scale, store, ticket_no, received, sender, object) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    while (old.Step()) {
      add.Reset();
      for (int column = 0; column < 7; ++column) add.BindColumn(old, column);
      add.Bind(vxjson::Dump(lists.Object(old))).Run();
    }
  }
  {
    Statement keys(m_db, "SELECT flow_no, id FROM first_tickets UNION SELECT flow_no, ticket_id FROM lines "
                         "UNION SELECT flow_no, ticket_id FROM payments");
    Statement add(m_db, "INSERT OR IGNORE INTO keys (sold_at, flow_no, ticket_id) VALUES (?, ?, ?)");
    while (keys.Step()) {
      const std::string key = ColumnText(keys.get(), 0);
      add.Reset().BindKey(key).BindColumn(keys, 1).Run();
    }
  }
  Execute("INSERT INTO scales (scale, store, last_ticket_no) SELECT scale, store, last_ticket_no FROM first_scales;"
          "DROP TABLE lines; DROP TABLE payments; DROP TABLE first_tickets; DROP TABLE first_scales;");
}

int64_t TicketStore::SingleNumber(const char* sql) const {
  Statement query(m_db, sql);
  return query.Step() ? sqlite3_column_int64(query.get(), 0) : 0;
}

TicketStore::~TicketStore() {
  // The writer closes last, with the last checkpoint, which empties the log.
  m_checkpointer.reset();
  m_statements.reset();
  sqlite3_close(m_db);
}

void TicketStore::Execute(const char* sql) const {
  char* message = nullptr;
  if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) == SQLITE_OK) return;
  const std::string text = message ? message : sqlite3_errmsg(m_db);
  sqlite3_free(message);
  throw StoreError(text);
}

std::vector<TicketStore::Outcome> TicketStore::Store(std::span<const Sale> sales, std::vector<GapEvent>* gaps) {
  // The batch's JSON forms go one after the other into one buffer, kept from batch to batch,
  // and are bound in place from there.
  m_storedForms.clear();
  std::vector<Row> rows;
  std::vector<std::pair<size_t, size_t>> formRanges;
  rows.reserve(sales.size());
  formRanges.reserve(sales.size());
  for (const Sale& sale : sales) {
    const size_t begin = m_storedForms.size();
    if (m_cards == CardNumbers::Masked) MaskTicketCardNumbers(*sale.ticket);
    rows.push_back({SaleKeys(*sale.ticket), TicketNumber(*sale.ticket), {}, Suspect(*sale.ticket)});
    if (!rows.back().keys.empty()) AppendStoredForm(*sale.ticket, m_storedForms);
    formRanges.emplace_back(begin, m_storedForms.size() - begin);
  }
  for (size_t i = 0; i < rows.size(); ++i) rows[i].object = std::string_view(m_storedForms).substr(formRanges[i].first, formRanges[i].second);
  std::vector<Outcome> outcomes;
  std::vector<GapEvent> found;
  const std::string now = UtcNow();
  Statements& s = *m_statements;
  try {
    s.begin.Reset().Run();
    // Another connection's commit may have changed what the writer knows.
    const std::optional<int64_t> dataVersion = s.dataVersion.Reset().FirstNumber();
    if (dataVersion != m_known->dataVersion) m_known->Drop();
    m_known->dataVersion = dataVersion;
    for (size_t i = 0; i < sales.size(); ++i) outcomes.push_back(StoreOne(sales[i], rows[i], now, &found));
    WriteLastTicketNumbers();
    s.commit.Reset().Run();
  } catch (const StoreError&) {
    // Nothing of the batch stays; the caller acknowledges none of it.
    if (!sqlite3_get_autocommit(m_db)) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    m_known->Drop();
    throw;
  }
  gaps->insert(gaps->end(), found.begin(), found.end());
  return outcomes;
}

TicketStore::Outcome TicketStore::StoreOne(const Sale& sale, const Row& row, const std::string& now, std::vector<GapEvent>* gaps) {
  Statements& s = *m_statements;
  if (row.keys.empty()) return Outcome::Keyless;
  // The id SQLite would give the ticket's row, so that its keys can go in first.
  if (!m_known->lastTicketId) m_known->lastTicketId = s.lastTicketId.Reset().FirstNumber().value_or(0);
  if (*m_known->lastTicketId == std::numeric_limits<int64_t>::max()) throw StoreError("no ticket id is left in the store");
  const int64_t ticketId = *m_known->lastTicketId + 1;
  for (size_t added = 0; added < row.keys.size(); ++added) {
    s.addKey.Reset().BindKey(row.keys[added]).Bind(ticketId).Run();
    if (sqlite3_changes(m_db) == 0) {
      // One of its keys is stored: a resend, of which nothing is written, not even the keys
      // that were new.
      for (size_t i = 0; i < added; ++i) s.removeKey.Reset().BindKey(row.keys[i]).Run();
      return Outcome::StoredAlready;
    }
  }

  if (row.ticketNo) CheckNumbering(sale, *row.ticketNo, now, gaps);
  // The sale's texts and the batch's time stay where they are until the insert has run.
  s.addTicket.Reset().Bind(ticketId).BindInPlace(row.keys.front()).Bind(sale.scale).BindInPlace(sale.store);
  if (row.ticketNo) s.addTicket.Bind(*row.ticketNo);
  else s.addTicket.BindNull();
  s.addTicket.BindInPlace(now).BindInPlace(sale.sender).BindInPlace(row.object);
  if (row.suspect.empty()) s.addTicket.BindNull();
  else s.addTicket.BindInPlace(row.suspect);
  s.addTicket.Run();
  m_known->lastTicketId = ticketId;
  return Outcome::Stored;
}

void TicketStore::CheckNumbering(const Sale& sale, int64_t ticketNo, const std::string& now, std::vector<GapEvent>* gaps) {
  Statements& s = *m_statements;
  const auto [known, added] = m_known->scales.try_emplace({sale.scale, sale.store});
  Known::Scale& scale = known->second;
  if (added) scale.lastTicketNo = s.lastTicket.Reset().Bind(sale.scale).Bind(sale.store).FirstNumber();
  if (scale.lastTicketNo) {
    const int64_t last = *scale.lastTicketNo;
    if (ticketNo == last) return;
    if (ticketNo != last + 1) {
      GapEvent gap{sale.scale, sale.store, last, ticketNo, ticketNo > last ? "skipped" : "restarted", now};
      s.addGap.Reset().Bind(gap.scale).Bind(gap.store).Bind(gap.previous).Bind(gap.next).Bind(gap.kind).Bind(gap.at).Run();
      gaps->push_back(std::move(gap));
    }
  }
  scale.lastTicketNo = ticketNo;
  scale.changed = true;
}

// A scale's row is written once a transaction, with the last number its tickets carried.
void TicketStore::WriteLastTicketNumbers() {
  Statements& s = *m_statements;
  for (auto& [scale, known] : m_known->scales) {
    if (!known.changed) continue;
    s.setLastTicket.Reset().Bind(scale.first).Bind(scale.second).Bind(*known.lastTicketNo).Run();
    known.changed = false;
  }
}

namespace {

// The WHERE clause of a query and the values it binds, in order; the ORDER BY and LIMIT
// clauses follow it.
struct Filter {
  std::string sql;
  std::string limit;
  std::optional<int64_t> scale;
  std::optional<std::string> since;
  std::optional<std::string> until;
  std::optional<int64_t> rows;
};

// timeCondition: what --since asks of a row, with the time as ?2; timeColumn: the time --until
// is compared with, as ?3.
Filter MakeFilter(const TicketStore::Query& query, const std::string& timeCondition, const std::string& timeColumn) {
  Filter filter;
  std::string where;
  if (query.scale) where += " AND scale = ?1";
  if (query.since) where += " AND " + timeCondition;
  if (query.until) where += " AND " + timeColumn + " < ?3";
  filter.sql = where.empty() ? "" : " WHERE" + where.substr(4);
  filter.limit = query.limit ? " LIMIT ?4" : "";
  filter.scale = query.scale;
  filter.since = query.since;
  filter.until = query.until;
  filter.rows = query.limit;
  return filter;
}

void BindFilter(sqlite3_stmt* statement, const Filter& filter) {
  if (filter.scale) sqlite3_bind_int64(statement, 1, *filter.scale);
  if (filter.since) sqlite3_bind_text(statement, 2, filter.since->c_str(), -1, SQLITE_TRANSIENT);
  if (filter.until) sqlite3_bind_text(statement, 3, filter.until->c_str(), -1, SQLITE_TRANSIENT);
  if (filter.rows) sqlite3_bind_int64(statement, 4, *filter.rows);
}

}  // namespace

namespace {

std::string_view ColumnView(sqlite3_stmt* row, int column) {
  const unsigned char* bytes = sqlite3_column_text(row, column);
  return bytes ? std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(sqlite3_column_bytes(row, column)))
               : std::string_view();
}

// The row of a statement selecting id, flow_no, scale, store, ticket_no, received, sender,
// object and suspect, in that order.
TicketRow RowOf(sqlite3_stmt* row) {
  TicketRow ticket{ColumnView(row, 1), static_cast<int32_t>(sqlite3_column_int64(row, 2)), ColumnView(row, 3), std::nullopt,
                   ColumnView(row, 5), ColumnView(row, 6), ColumnView(row, 7), std::nullopt};
  if (sqlite3_column_type(row, 4) != SQLITE_NULL) ticket.ticketNo = sqlite3_column_int64(row, 4);
  if (sqlite3_column_type(row, 8) != SQLITE_NULL) ticket.suspect = ColumnView(row, 8);
  return ticket;
}

}  // namespace

std::vector<TicketStore::StoredTicket> TicketStore::Tickets(const Query& query) const {
  std::vector<StoredTicket> found;
  VisitTickets(query, [&found](const TicketRow& row) {
    found.push_back({std::string(row.key), row.scale, std::string(row.store), row.ticketNo, std::string(row.received),
                     std::string(row.sender), nlohmann::json::parse(row.object),
                     row.suspect ? std::optional<std::string>(*row.suspect) : std::nullopt});
  });
  return found;
}

void TicketStore::VisitTickets(const Query& query, const std::function<void(const TicketRow&)>& visit) const {
  // The first ticket stored from the time on is found in the time's index, and the tickets are
  // read in their order from there. A ticket stored before it with a later time (a clock set
  // back) cannot be missed: the first one of them would have been found instead.
  const Filter filter = MakeFilter(query, m_version >= kFirstIndexedVersion
                                              ? "id >= (SELECT min(id) FROM tickets INDEXED BY tickets_by_received WHERE received >= ?2) "
                                                "AND received >= ?2"
                                              : "received >= ?2",
                                          "received");
  const char* suspect = m_version >= kFirstFlaggingVersion ? "suspect" : "NULL";
  Statement tickets(m_db, ("SELECT id, flow_no, scale, store, ticket_no, received, sender, object, " + std::string(suspect) +
                           " FROM tickets" + filter.sql + " ORDER BY id" + filter.limit).c_str());
  BindFilter(tickets.get(), filter);
  std::optional<FirstVersionLists> firstVersion;
  if (m_version == kFirstSchemaVersion) firstVersion.emplace(m_db);
  std::string assembled;  // a first-version ticket's object with its lines and payments
  while (tickets.Step()) {
    TicketRow ticket = RowOf(tickets.get());
    if (firstVersion) {
      assembled = vxjson::Dump(firstVersion->Object(tickets));
      ticket.object = assembled;
    }
    visit(ticket);
  }
}


int64_t TicketStore::VisitUnforwarded(size_t limit, const std::function<void(int64_t id, const TicketRow&)>& visit, int64_t after) const {
  Statement tickets(m_db, m_version >= kFirstForwardingVersion
                              ? "SELECT id, flow_no, scale, store, ticket_no, received, sender, object, suspect FROM tickets "
                                "WHERE id > max(?1, (SELECT position FROM forwarding)) ORDER BY id LIMIT ?2"
                              : "SELECT id, flow_no, scale, store, ticket_no, received, sender, object, suspect FROM tickets "
                                "WHERE id > ?1 ORDER BY id LIMIT ?2");
  tickets.Bind(after).Bind(static_cast<int64_t>(std::min<size_t>(limit, std::numeric_limits<int32_t>::max())));
  int64_t last = 0;
  while (tickets.Step()) {
    last = sqlite3_column_int64(tickets.get(), 0);
    visit(last, RowOf(tickets.get()));
  }
  return last;
}

void TicketStore::MarkForwarded(int64_t through) {
  Statement mark(m_db, "UPDATE forwarding SET position = ?1 WHERE position < ?1");
  mark.Bind(through).Run();
}

ForwardBacklog TicketStore::Backlog() const {
  Statement waiting(m_db, m_version >= kFirstForwardingVersion
                              ? "SELECT count(*), (SELECT received FROM tickets WHERE id > f.position ORDER BY id LIMIT 1) "
                                "FROM tickets, forwarding AS f WHERE id > f.position"
                              : "SELECT count(*), (SELECT received FROM tickets ORDER BY id LIMIT 1) FROM tickets");
  ForwardBacklog backlog;
  if (waiting.Step()) {
    backlog.count = sqlite3_column_int64(waiting.get(), 0);
    backlog.oldestReceived = ColumnText(waiting.get(), 1);
  }
  return backlog;
}

int64_t ForwardBacklog::AgeSeconds() const {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (count == 0 || std::sscanf(oldestReceived.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &year, &month, &day, &hour, &minute, &second) != 6)
    return 0;
  using namespace std::chrono;
  const sys_seconds stored = sys_days(year_month_day(std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                                     std::chrono::day(static_cast<unsigned>(day)))) +
                             hours(hour) + minutes(minute) + seconds(second);
  return std::max<int64_t>(0, duration_cast<seconds>(system_clock::now() - stored).count());
}

std::vector<GapEvent> TicketStore::Gaps(const Query& query) const {
  const Filter filter = MakeFilter(query, "at >= ?2", "at");
  Statement gaps(m_db, ("SELECT scale, store, previous, next, kind, at FROM gaps" + filter.sql + " ORDER BY id" + filter.limit).c_str());
  BindFilter(gaps.get(), filter);
  std::vector<GapEvent> found;
  while (gaps.Step()) {
    sqlite3_stmt* row = gaps.get();
    found.push_back({static_cast<int32_t>(sqlite3_column_int64(row, 0)), ColumnText(row, 1), sqlite3_column_int64(row, 2),
                     sqlite3_column_int64(row, 3), ColumnText(row, 4), ColumnText(row, 5)});
  }
  return found;
}

TicketStore::ScaleSales TicketStore::Sales(int32_t scale, const std::string& from, const std::string& until) const {
  ScaleSales sales;
  {
    // The newest rows first: a scale that sold lately is found after a few of them.
    Statement last(m_db, "SELECT received FROM tickets WHERE scale = ?1 ORDER BY id DESC LIMIT 1");
    last.Bind(scale);
    if (last.Step()) sales.lastStored = ColumnText(last.get(), 0);
  }
  {
    Statement day(m_db, "SELECT count(*), total(json_extract(object, '$.Amount')) FROM tickets "
                        "WHERE received >= ?2 AND received < ?3 AND scale = ?1");
    day.Bind(scale).Bind(from).Bind(until);
    day.Step();
    sales.tickets = sqlite3_column_int64(day.get(), 0);
    sales.amount = sqlite3_column_double(day.get(), 1);
  }
  Statement gaps(m_db, "SELECT count(*) FROM gaps WHERE scale = ?1 AND at >= ?2 AND at < ?3");
  gaps.Bind(scale).Bind(from).Bind(until);
  sales.gaps = gaps.FirstNumber().value_or(0);
  return sales;
}

std::string_view SoldAt(std::string_view key) {
  size_t end = key.size();
  for (int field = 0; field < 3; ++field) {
    end = key.rfind('-', end == 0 ? 0 : end - 1);
    if (end == std::string_view::npos || end == 0) return {};
  }
  size_t start = end;
  for (int field = 0; field < 2; ++field) {
    start = key.rfind('-', start - 1);
    if (start == std::string_view::npos || start == 0) return {};
  }
  return key.substr(start + 1, end - start - 1);
}

std::string MaskedCardNumber(std::string_view number) {
  constexpr size_t kFirstKept = 6;
  constexpr size_t kLastKept = 4;
  std::vector<size_t> starts;  // of its characters
  for (size_t i = 0; i < number.size(); ++i)
    if (i == 0 || (static_cast<unsigned char>(number[i]) & 0xC0) != 0x80) starts.push_back(i);
  const size_t count = starts.size();
  const bool longEnough = count > kFirstKept + kLastKept;
  const size_t first = longEnough ? kFirstKept : 0;
  const size_t last = longEnough ? kLastKept : std::min(kLastKept, count / 2);
  std::string masked(number.substr(0, first > 0 ? starts[first] : 0));
  masked.append(count - first - last, '*');
  if (last > 0) masked.append(number.substr(starts[count - last]));
  return masked;
}

void MaskCardNumbers(nlohmann::json& ticket) {
  const auto payments = ticket.find("Payment");
  if (payments == ticket.end() || !payments->is_array()) return;
  for (nlohmann::json& payment : *payments) {
    const auto card = payment.find("CardNo");
    if (card != payment.end() && card->is_string()) *card = MaskedCardNumber(card->get<std::string>());
  }
}

std::string ParseSince(const std::string& text, const std::string& option) {
  static const std::regex kForm(R"((\d{4}-\d{2}-\d{2})(?:[T ](\d{2}:\d{2})(:\d{2})?)?Z?)");
  std::smatch parts;
  if (!std::regex_match(text, parts, kForm))
    throw InputError(option + " " + text + ": expected a UTC time YYYY-MM-DD[THH:MM[:SS]]");
  const auto number = [&text](size_t at, size_t width) { return std::stoi(text.substr(at, width)); };
  const std::chrono::year_month_day day{std::chrono::year(number(0, 4)), std::chrono::month(static_cast<unsigned>(number(5, 2))),
                                        std::chrono::day(static_cast<unsigned>(number(8, 2)))};
  const bool clockTime = !parts[2].matched || (number(11, 2) < 24 && number(14, 2) < 60 && (!parts[3].matched || number(17, 2) < 60));
  if (!day.ok() || !clockTime) throw InputError(option + " " + text + ": no such date or time");
  return parts[1].str() + "T" + (parts[2].matched ? parts[2].str() : "00:00") + (parts[3].matched ? parts[3].str() : ":00");
}

}  // namespace n27
