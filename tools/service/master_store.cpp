/*
 * Keeps a store's master data in SQLite, together with what each scale has taken of it. An import
 * is compared with the stored rows, and a row that differs is written under a new revision from
 * one counter; a removal leaves a tombstone with a revision of its own. Reading the rows above a
 * revision gives what is still to be sent, and the acknowledged revision per scale and table moves
 * that mark on. Tombstones go once the scales taking their table have acknowledged them. Writes of
 * several rows share one transaction, opened by the public methods and not by the helpers they
 * call.
 */
#include "service/master_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <limits>
#include <set>
#include <utility>

#include "driver/errors.h"
#include "driver/input_files.h"
#include "intake/ticket_store.h"

namespace n27 {
namespace {

// Each step takes the master data's tables from the version of its index to the next; the
// ticket store's user_version is its own, so the master data keeps its version in
// master_schema. A database without master_schema is at version 0.
constexpr std::array<const char*, 4> kUpgrades = {
    R"(
CREATE TABLE master_schema (version INTEGER NOT NULL);
INSERT INTO master_schema VALUES (0);
-- The last revision given out: one counter for the whole store, never given out twice, also
-- when the rows that had the highest revisions are purged.
CREATE TABLE master_counter (revision INTEGER NOT NULL);
INSERT INTO master_counter VALUES (0);
CREATE TABLE master_objects (
  "table"  TEXT NOT NULL,
  key      TEXT NOT NULL,     -- the key the scale deletes the object by
  part     INTEGER NOT NULL,  -- among the objects sharing the key, in import order from 0
  revision INTEGER NOT NULL UNIQUE,
  removed  INTEGER NOT NULL CHECK (removed IN (0, 1)),
  object   TEXT NOT NULL,     -- JSON form of the host object, the last one for a tombstone
  PRIMARY KEY ("table", key, part)
) WITHOUT ROWID;
CREATE TABLE scale_ack (
  scale    TEXT NOT NULL,
  "table"  TEXT NOT NULL,
  revision INTEGER NOT NULL,
  PRIMARY KEY (scale, "table")
) WITHOUT ROWID;
)",
    R"(
-- What the service last knew of each scale, for n27 status while it runs: times as UTC
-- texts (YYYY-MM-DDTHH:MM:SSZ), empty for never.
CREATE TABLE scale_health (
  scale        TEXT PRIMARY KEY,
  reachable    INTEGER NOT NULL CHECK (reachable IN (0, 1)),
  since        TEXT NOT NULL,  -- when it became reachable or not
  last_contact TEXT NOT NULL,  -- the last exchange it answered
  last_sync    TEXT NOT NULL,  -- the last sync that ended with nothing pending
  last_error   TEXT NOT NULL,  -- the words of its last failure
  packages     INTEGER NOT NULL,  -- sync packages it acknowledged, since the service started
  failures     INTEGER NOT NULL   -- syncs that failed, likewise
) WITHOUT ROWID;
)",
    R"(
-- What the service's scheduled jobs last found on each scale: times as UTC texts, NULL for
-- never.
CREATE TABLE scale_checks (
  scale             TEXT PRIMARY KEY,
  clock_drift       INTEGER,  -- seconds the scale's clock was ahead of the host's (behind: negative)
  clock_checked_at  TEXT,     -- when it was read
  clock_set_at      TEXT,     -- when the service last set it
  backup_at         TEXT,     -- the last backup that ended well
  backup_file       TEXT,     -- its file, absolute
  backup_bytes      INTEGER,
  backup_error      TEXT,     -- the last backup's words when it failed; NULL once one ends well
  backup_failed_at  TEXT,
  drifted           INTEGER,  -- objects missing, extra or different on the scale at the last compare
  compared_at       TEXT
) WITHOUT ROWID;
)",
    R"(
-- How far the store has pulled head office's master data: head office's revision, and the
-- scopes it was pulled for (a JSON array); another set of scopes pulls everything again.
CREATE TABLE master_pulled (revision INTEGER NOT NULL, scopes TEXT NOT NULL);
INSERT INTO master_pulled VALUES (0, '');
)"};

// How long a statement waits for another connection's lock; after that SQLite reports busy and the
// caller gets a StoreError.
constexpr int kBusyTimeoutMs = 5000;

// Both Acknowledge overloads use this one text, so they share one kept statement. The upsert
// overwrites without comparing, so a revision can also go down, which Unacknowledge relies on.
constexpr const char* kUpsertAcknowledgement = R"(INSERT INTO scale_ack (scale, "table", revision) VALUES (?, ?, ?)
                                                  ON CONFLICT (scale, "table") DO UPDATE SET revision = excluded.revision)";

// SQLite gives a null pointer for NULL, from which a std::string must not be built; it becomes an
// empty text here. Where NULL has to stay distinct, OptionalText asks first.
std::string ColumnText(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  return text ? reinterpret_cast<const char*>(text) : "";
}

}  // namespace

// A prepared statement; every value from outside goes in as a bound parameter.
class MasterStore::Statement {
 public:
  Statement(sqlite3* db, const char* sql) : m_db(db) {
    // A constructor that throws gets no destructor call; nothing leaks, as SQLite leaves the
    // statement null when preparing fails.
    if (sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK) throw StoreError(sqlite3_errmsg(db));
  }
  // One of the store's kept statements, left reset for its next use.
  explicit Statement(const MasterStore& store, const char* sql) : m_db(store.m_db), m_statement(store.Kept(sql)), m_kept(true) {}
  // A kept statement belongs to the store, which finalizes it in Close; here it is only reset,
  // also when an exception passes, so that its next user finds it unbound and no longer running.
  ~Statement() {
    if (m_kept) Reset();
    else sqlite3_finalize(m_statement);
  }
  // A copy would finalize the same statement a second time.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Fills the next free parameter, so calls must follow the order of the question marks in the
  // SQL. Returning the statement lets them be chained.
  Statement& Bind(int64_t value) {
    Check(sqlite3_bind_int64(m_statement, m_next++, value));
    return *this;
  }
  Statement& Bind(const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so a temporary may be bound and be gone
    // before the statement runs.
    Check(sqlite3_bind_text(m_statement, m_next++, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
    return *this;
  }
  template <class Value>
  Statement& Bind(const std::optional<Value>& value) {
    // An empty optional becomes NULL and still uses up its parameter, so the values bound after it
    // keep their places.
    if (value) return Bind(*value);
    Check(sqlite3_bind_null(m_statement, m_next++));
    return *this;
  }
  // True while there is a row.
  bool Step() {
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW) return true;
    // Whatever is neither a row nor the end throws, such as a lock that outlasted the busy timeout
    // or a broken constraint.
    if (result != SQLITE_DONE) throw StoreError(sqlite3_errmsg(m_db));
    return false;
  }
  // For statements whose rows don't matter. The reset makes the statement ready to be bound again,
  // which the loops over many rows need.
  void Run() {
    Step();
    Reset();
  }
  void Reset() {
    // sqlite3_reset keeps the bound values, so they are cleared separately, and binding starts
    // again at 1, where SQLite begins to count parameters. Its result can be ignored: it repeats
    // an error that Step has already thrown.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    m_next = 1;
  }
  int64_t Number(int column) const { return sqlite3_column_int64(m_statement, column); }
  std::string Text(int column) const { return ColumnText(m_statement, column); }
  bool IsNull(int column) const { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }
  // SQLite reads NULL as 0, so the type is asked first; a drift of 0 seconds and a clock never
  // read stay apart.
  std::optional<int64_t> OptionalNumber(int column) const {
    return IsNull(column) ? std::nullopt : std::optional(Number(column));
  }
  std::optional<std::string> OptionalText(int column) const {
    return IsNull(column) ? std::nullopt : std::optional(Text(column));
  }
  // Reads the columns by position in the order kRowColumns selects them; the two must change
  // together. Text that is not JSON makes the parse throw.
  MasterObject Row() const {
    return {Text(0), Text(1), Number(2), Number(3), Number(4) != 0, nlohmann::json::parse(Text(5))};
  }

 private:
  void Check(int result) const {
    if (result != SQLITE_OK) throw StoreError(sqlite3_errmsg(m_db));
  }
  sqlite3* m_db;
  sqlite3_stmt* m_statement = nullptr;
  bool m_kept = false;
  int m_next = 1;
};

// Prepares a text at its first use and hands out the same statement from then on. Two live
// Statement objects for one text would share bindings and position, so one must be gone before the
// next is made.
sqlite3_stmt* MasterStore::Kept(const char* sql) const {
  for (const auto& [text, statement] : m_kept)
    if (text == sql) return statement;
  sqlite3_stmt* statement = nullptr;
  // The flag tells SQLite that the statement will be held for long, so that it takes its memory
  // elsewhere than from the small pool for short-lived ones.
  if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
    throw StoreError(sqlite3_errmsg(m_db));
  m_kept.emplace_back(sql, statement);
  return statement;
}

// BEGIN IMMEDIATE, and a rollback unless committed: a failure part way changes nothing.
class MasterStore::Transaction {
 public:
  // Taking the write lock at the start puts the wait for another writer before the first read, so
  // what is read inside stays true until the commit. SQLite refuses a BEGIN within a transaction;
  // ImportTables, RemoveRow and the single Acknowledge therefore open none.
  explicit Transaction(const MasterStore& store) : m_store(store) { Statement(m_store, "BEGIN IMMEDIATE").Run(); }
  ~Transaction() {
    // Plain sqlite3_exec with its result ignored, because a Statement could throw, and a throw
    // from a destructor ends the program.
    if (!m_committed) sqlite3_exec(m_store.m_db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void Commit() {
    Statement(m_store, "COMMIT").Run();
    // Set only after COMMIT went through: if it throws, the destructor still rolls back.
    m_committed = true;
  }

 private:
  const MasterStore& m_store;
  bool m_committed = false;
};

namespace {
// The trailing space lets a WHERE clause be appended directly.
constexpr const char* kRowColumns = R"(SELECT "table", key, part, revision, removed, object FROM master_objects )";
}

// The version is the number of steps, so a new step goes at the end of kUpgrades. A step already
// there is not run again on a database that has passed it, so editing it would not reach that
// database.
int64_t MasterStore::SchemaVersion() { return static_cast<int64_t>(kUpgrades.size()); }

MasterStore::MasterStore(const std::string& path, Sync sync) {
  // A store's first import makes its work folder.
  std::error_code error;
  // A bare file name has no parent folder, and none is made. An existing folder is tested for
  // first because create_directories returns false for it as well.
  const std::filesystem::path folder = FilePath(path).parent_path();
  if (!folder.empty() && !std::filesystem::is_directory(folder, error) && !std::filesystem::create_directories(folder, error))
    throw InputError("--db " + path + ": cannot make its folder: " + error.message());
  // The ticket store's tables come first: it refuses a new database that holds others.
  { const TicketStore tickets(path, TicketStore::Access::Write); }
  // Without SQLITE_OPEN_CREATE a file that does not exist fails here, so the ticket store has to
  // be opened first. SQLITE_OPEN_NOMUTEX leaves out SQLite's locking within the connection: two
  // threads must not use one MasterStore at the same time.
  if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    // A failed open usually still gives a handle, which holds the message and has to be closed.
    // The message is copied before the close frees it; closing a null handle does nothing.
    const std::string why = m_db ? sqlite3_errmsg(m_db) : "cannot open it";
    sqlite3_close(m_db);
    throw InputError("--db " + path + ": " + why);
  }
  sqlite3_extended_result_codes(m_db, 1);
  // Set before Upgrade, whose BEGIN IMMEDIATE may meet another process holding the lock.
  sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
  try {
    // SQLite does not change this setting inside a transaction, so it comes before Upgrade. It
    // holds for this connection alone and is set again at each open.
    Execute(sync == Sync::Full ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL");
    Upgrade(path);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the connection is
    // closed here.
    Close();
    throw;
  }
}

MasterStore::~MasterStore() { Close(); }

void MasterStore::Close() {
  // Kept statements go first: sqlite3_close refuses a connection that still has statements.
  for (const auto& [sql, statement] : m_kept) sqlite3_finalize(statement);
  m_kept.clear();
  sqlite3_close(m_db);
}

// Check and steps share one transaction: a second process opening the database waits and then
// finds the finished version, and a step that fails leaves the old one whole.
void MasterStore::Upgrade(const std::string& path) {
  Transaction transaction(*this);
  int64_t version = 0;
  {
    Statement exists(m_db, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'master_schema'");
    // A count gives a row even for no match, so the result of Step needs no look.
    exists.Step();
    if (exists.Number(0) != 0) {
      Statement read(m_db, "SELECT version FROM master_schema");
      if (!read.Step()) throw InputError("--db " + path + ": its master data has no version");
      version = read.Number(0);
    }
  }
  if (version > SchemaVersion())
    throw InputError("--db " + path + ": its master data is of a newer version (" + std::to_string(version) +
                     ") than this n27 knows (" + std::to_string(SchemaVersion()) + ")");
  // Leaves without a commit; only reads have happened, so the rollback undoes nothing.
  if (version == SchemaVersion()) return;
  // A database at version 2 runs the steps at index 2 and 3 and is then marked 4; a new one runs
  // all from index 0, which also creates the version row updated below.
  for (int64_t step = version; step < SchemaVersion(); ++step) Execute(kUpgrades[static_cast<size_t>(step)]);
  Statement(m_db, "UPDATE master_schema SET version = ?").Bind(SchemaVersion()).Run();
  transaction.Commit();
}

// sqlite3_exec runs every statement of a text, which the upgrade steps need; Statement would
// prepare only the first.
void MasterStore::Execute(const char* sql) const {
  char* error = nullptr;
  if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : sqlite3_errmsg(m_db);
    sqlite3_free(error);
    throw StoreError(message);
  }
}

// Counts up and reads in one statement, and SQLite makes the change before it returns the row, so
// one step is enough. Called inside a transaction, a rollback takes the number back together with
// the row that used it.
int64_t MasterStore::NextRevision() {
  Statement next(m_db, "UPDATE master_counter SET revision = revision + 1 RETURNING revision");
  next.Step();
  return next.Number(0);
}

int64_t MasterStore::LastRevision() const {
  Statement last(m_db, "SELECT revision FROM master_counter");
  last.Step();
  return last.Number(0);
}

// Works out the rows to write without touching the database. Rows are matched by key and part, and
// those equal to the stored form are left out, so they get no new revision and are not sent to the
// scales again.
std::vector<RowChange> PlanTableImport(const StoredForms& stored, const TableImport& table, ImportCounts& count) {
  std::vector<RowChange> changes;
  std::map<std::string, int64_t> parts;  // per key, how many objects the import gave
  for (const KeyedObject& object : table.objects) {
    // The first object of a key gets part 0, the next part 1, so the order within the import
    // decides which stored row an object is compared with.
    const int64_t part = parts[object.key]++;
    std::string form = object.object.dump();
    const auto found = stored.find({object.key, part});
    if (found == stored.end()) {
      ++count.added;
    } else if (!found->second.removed && found->second.form == form) {
      ++count.unchanged;
      continue;
    } else {
      // An object that returns over its tombstone counts as added, although its row is updated and
      // not inserted.
      ++(found->second.removed ? count.added : count.changed);
    }
    changes.push_back({object.key, part, std::move(form)});
  }
  const std::set<std::string> removedKeys(table.removedKeys.begin(), table.removedKeys.end());
  for (const auto& [row, state] : stored) {
    if (state.removed) continue;
    const auto given = parts.find(row.first);
    // For a key the import gives, parts below the number given stay: with two objects given and
    // parts 0, 1 and 2 stored, part 2 goes, even without replace. A key not given goes if the
    // table is replaced or the key is listed as removed; a key both given and listed stays.
    const bool kept = given != parts.end() ? row.second < given->second : !table.replace && !removedKeys.contains(row.first);
    if (kept) continue;
    // A change without a form stands for a removal.
    changes.push_back({row.first, row.second, std::nullopt});
    ++count.removed;
  }
  return changes;
}

std::vector<ImportCounts> MasterStore::Import(std::span<const TableImport> tables) {
  Transaction transaction(*this);
  std::vector<ImportCounts> counts = ImportTables(tables);
  transaction.Commit();
  return counts;
}

std::vector<ImportCounts> MasterStore::ApplyPulled(std::span<const TableImport> tables, int64_t revision, const std::string& scopes) {
  Transaction transaction(*this);
  std::vector<ImportCounts> counts = ImportTables(tables);
  // This is head office's revision; the rows written above got theirs from the store's own
  // counter, and the two must not be compared.
  Statement(m_db, "UPDATE master_pulled SET revision = ?, scopes = ?").Bind(revision).Bind(scopes).Run();
  transaction.Commit();
  return counts;
}

MasterStore::Pulled MasterStore::PulledFromHeadOffice() const {
  Statement pulled(m_db, "SELECT revision, scopes FROM master_pulled");
  if (!pulled.Step()) return {};
  return {pulled.Number(0), pulled.Text(1)};
}

std::vector<ImportCounts> MasterStore::ImportTables(std::span<const TableImport> tables) {
  std::vector<ImportCounts> counts;
  Statement insert(m_db, R"(INSERT INTO master_objects ("table", key, part, revision, removed, object) VALUES (?, ?, ?, ?, 0, ?))");
  Statement update(m_db, R"(UPDATE master_objects SET revision = ?, removed = 0, object = ? WHERE "table" = ? AND key = ? AND part = ?)");
  for (const TableImport& table : tables) {
    ImportCounts count{.table = table.table};
    // Tombstones are loaded too: they still hold their primary key, so a returning object has to
    // update the row, as an insert would collide.
    StoredForms stored;
    {
      Statement rows(m_db, R"(SELECT key, part, removed, object FROM master_objects WHERE "table" = ?)");
      rows.Bind(table.table);
      while (rows.Step()) stored[{rows.Text(0), rows.Number(1)}] = {rows.Number(2) != 0, rows.Text(3)};
    }
    // The stored rows are read afresh for each table, so a table listed twice is compared the
    // second time with what the first turn wrote.
    for (const RowChange& change : PlanTableImport(stored, table, count)) {
      if (!change.form)
        RemoveRow(table.table, change.key, change.part);
      else if (stored.contains({change.key, change.part}))
        update.Bind(NextRevision()).Bind(*change.form).Bind(table.table).Bind(change.key).Bind(change.part).Run();
      else
        insert.Bind(table.table).Bind(change.key).Bind(change.part).Bind(NextRevision()).Bind(*change.form).Run();
    }
    counts.push_back(count);
  }
  return counts;
}

int64_t MasterStore::RemoveRow(const std::string& table, const std::string& key, int64_t part) {
  // Turns the row into a tombstone under a new revision, which is how scales learn of the removal.
  // Rows already removed are passed over, else they would become pending again. The number is
  // drawn before the match is known, so revisions can have gaps.
  Statement remove(m_db, R"(UPDATE master_objects SET revision = ?, removed = 1 WHERE "table" = ? AND key = ? AND part = ? AND removed = 0)");
  remove.Bind(NextRevision()).Bind(table).Bind(key).Bind(part).Run();
  return sqlite3_changes(m_db);
}

// Removes all parts of each key. A key with no live row is returned as missing without stopping
// the others, and so is the second mention of a key given twice, as its rows are gone by then.
std::vector<std::string> MasterStore::Remove(const std::string& table, std::span<const std::string> keys) {
  Transaction transaction(*this);
  std::vector<std::string> missing;
  for (const std::string& key : keys) {
    std::vector<int64_t> parts;
    {
      // The parts are collected before any is changed, so the query does not run over rows being
      // updated.
      Statement rows(m_db, R"(SELECT part FROM master_objects WHERE "table" = ? AND key = ? AND removed = 0 ORDER BY part)");
      rows.Bind(table).Bind(key);
      while (rows.Step()) parts.push_back(rows.Number(0));
    }
    if (parts.empty()) missing.push_back(key);
    for (const int64_t part : parts) RemoveRow(table, key, part);
  }
  transaction.Commit();
  return missing;
}

// Includes tombstones, unlike Objects. Rows come in rising revision, so a caller with a limit can
// go on from the last one: if that had revision 250, the next call passes 250.
std::vector<MasterObject> MasterStore::Since(int64_t revision, const std::optional<std::string>& table, size_t limit) const {
  const std::string sql = std::string(kRowColumns) + (table ? R"(WHERE revision > ? AND "table" = ? )" : "WHERE revision > ? ") +
                          "ORDER BY revision LIMIT ?";
  Statement rows(m_db, sql.c_str());
  rows.Bind(revision);
  if (table) rows.Bind(*table);
  // SQLite takes a signed limit, and a negative one means no limit; a larger size_t is held at the
  // highest value instead of turning negative.
  rows.Bind(limit > static_cast<size_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                               : static_cast<int64_t>(limit));
  std::vector<MasterObject> found;
  while (rows.Step()) found.push_back(rows.Row());
  return found;
}

// Live rows alone, ordered by part within a key, so objects sharing a key come back in the order
// of their import.
std::vector<MasterObject> MasterStore::Objects(const std::string& table) const {
  Statement rows(m_db, (std::string(kRowColumns) + R"(WHERE "table" = ? AND removed = 0 ORDER BY key, part)").c_str());
  rows.Bind(table);
  std::vector<MasterObject> found;
  while (rows.Step()) found.push_back(rows.Row());
  return found;
}

nlohmann::ordered_json ScaleHealth::Json() const {
  return {{"reachable", reachable}, {"since", since},     {"lastContact", lastContact}, {"lastSync", lastSync},
          {"lastError", lastError}, {"packages", packages}, {"failures", failures}};
}

void MasterStore::Unacknowledge(const std::string& scale, std::span<const std::string> tables) {
  Transaction transaction(*this);
  // Revisions start at 1, so 0 makes every row still stored pending again, tombstones included.
  for (const std::string& table : tables) Acknowledge(scale, table, 0);
  transaction.Commit();
}

void MasterStore::RecordHealth(const ScaleHealth& health) {
  // The whole row is overwritten, so the caller hands over complete values, not just the ones that
  // changed.
  Statement(m_db, R"(INSERT INTO scale_health (scale, reachable, since, last_contact, last_sync, last_error, packages, failures)
                     VALUES (?, ?, ?, ?, ?, ?, ?, ?)
                     ON CONFLICT (scale) DO UPDATE SET reachable = excluded.reachable, since = excluded.since,
                       last_contact = excluded.last_contact, last_sync = excluded.last_sync, last_error = excluded.last_error,
                       packages = excluded.packages, failures = excluded.failures)")
      .Bind(health.scale).Bind(health.reachable ? 1 : 0).Bind(health.since).Bind(health.lastContact).Bind(health.lastSync)
      .Bind(health.lastError).Bind(health.packages).Bind(health.failures).Run();
}

std::optional<ScaleHealth> MasterStore::Health(const std::string& scale) const {
  Statement row(m_db, "SELECT reachable, since, last_contact, last_sync, last_error, packages, failures FROM scale_health WHERE scale = ?");
  row.Bind(scale);
  if (!row.Step()) return std::nullopt;
  // The columns selected above follow the order of the fields filled here; a new field has to go
  // into both at the same place.
  return ScaleHealth{scale, row.Number(0) != 0, row.Text(1), row.Text(2), row.Text(3), row.Text(4), row.Number(5), row.Number(6)};
}

nlohmann::ordered_json ScaleChecks::Json() const {
  // An empty field becomes JSON null, so its name is present even when there is nothing to report.
  const auto value = [](const auto& field) { return field ? nlohmann::ordered_json(*field) : nlohmann::ordered_json(nullptr); };
  return {{"clockDriftSeconds", value(clockDriftSeconds)},
          {"clockCheckedAt", value(clockCheckedAt)},
          {"clockSetAt", value(clockSetAt)},
          {"lastBackup", value(lastBackup)},
          {"lastBackupFile", value(lastBackupFile)},
          {"lastBackupBytes", value(lastBackupBytes)},
          {"lastBackupError", value(lastBackupError)},
          {"lastBackupFailedAt", value(lastBackupFailedAt)},
          {"drifted", value(drifted)},
          {"comparedAt", value(comparedAt)}};
}

void MasterStore::RecordChecks(const ScaleChecks& checks) {
  // Empty fields overwrite stored values with NULL. A job that has news of the clock alone must
  // pass on the backup and compare fields as they were, for instance as read with Checks.
  Statement(m_db, R"(INSERT INTO scale_checks (scale, clock_drift, clock_checked_at, clock_set_at, backup_at, backup_file,
                                               backup_bytes, backup_error, backup_failed_at, drifted, compared_at)
                     VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
                     ON CONFLICT (scale) DO UPDATE SET clock_drift = excluded.clock_drift,
                       clock_checked_at = excluded.clock_checked_at, clock_set_at = excluded.clock_set_at,
                       backup_at = excluded.backup_at, backup_file = excluded.backup_file, backup_bytes = excluded.backup_bytes,
                       backup_error = excluded.backup_error, backup_failed_at = excluded.backup_failed_at,
                       drifted = excluded.drifted, compared_at = excluded.compared_at)")
      .Bind(checks.scale).Bind(checks.clockDriftSeconds).Bind(checks.clockCheckedAt).Bind(checks.clockSetAt)
      .Bind(checks.lastBackup).Bind(checks.lastBackupFile).Bind(checks.lastBackupBytes).Bind(checks.lastBackupError)
      .Bind(checks.lastBackupFailedAt).Bind(checks.drifted).Bind(checks.comparedAt).Run();
}

std::optional<ScaleChecks> MasterStore::Checks(const std::string& scale) const {
  Statement row(m_db, R"(SELECT clock_drift, clock_checked_at, clock_set_at, backup_at, backup_file, backup_bytes, backup_error,
                                backup_failed_at, drifted, compared_at FROM scale_checks WHERE scale = ?)");
  row.Bind(scale);
  if (!row.Step()) return std::nullopt;
  return ScaleChecks{scale,
                     row.OptionalNumber(0),
                     row.OptionalText(1),
                     row.OptionalText(2),
                     row.OptionalText(3),
                     row.OptionalText(4),
                     row.OptionalNumber(5),
                     row.OptionalText(6),
                     row.OptionalText(7),
                     row.OptionalNumber(8),
                     row.OptionalText(9)};
}

void MasterStore::Acknowledge(const std::string& scale, const std::string& table, int64_t revision) {
  Statement(*this, kUpsertAcknowledgement).Bind(scale).Bind(table).Bind(revision).Run();
}

// One transaction for the whole batch: it costs a single commit, and either all of the
// acknowledgements are stored or none.
void MasterStore::Acknowledge(std::span<const Acknowledgement> acknowledgements) {
  Transaction transaction(*this);
  Statement upsert(*this, kUpsertAcknowledgement);
  for (const Acknowledgement& acknowledgement : acknowledgements)
    upsert.Bind(acknowledgement.scale).Bind(acknowledgement.table).Bind(acknowledgement.revision).Run();
  transaction.Commit();
}

int64_t MasterStore::Acknowledged(const std::string& scale, const std::string& table) const {
  Statement ack(m_db, R"(SELECT revision FROM scale_ack WHERE scale = ? AND "table" = ?)");
  ack.Bind(scale).Bind(table);
  // A scale that never acknowledged the table stands at 0, below the first revision, so everything
  // is pending for it.
  return ack.Step() ? ack.Number(0) : 0;
}

// Counts rows above the acknowledged revision, removals included: with 40 acknowledged and rows at
// 38, 41 and 45, two are pending. Tables with nothing pending are listed with 0.
std::map<std::string, int64_t> MasterStore::Pending(const ScaleTables& scale) const {
  Statement count(m_db, R"(SELECT count(*) FROM master_objects WHERE "table" = ? AND revision > ?)");
  std::map<std::string, int64_t> pending;
  for (const std::string& table : scale.tables) {
    count.Bind(table).Bind(Acknowledged(scale.scale, table));
    count.Step();
    pending[table] = count.Number(0);
    // Needed before the next turn: SQLite refuses to bind a statement that is still running, and
    // binding has to start at the first parameter again.
    count.Reset();
  }
  return pending;
}

// The caller must pass all scales of the store: one left out holds nothing back, and removals it
// has not yet taken would be lost to it.
size_t MasterStore::PurgeTombstones(std::span<const ScaleTables> scales) {
  Transaction transaction(*this);
  std::vector<std::string> tables;
  {
    Statement withTombstones(m_db, R"(SELECT DISTINCT "table" FROM master_objects WHERE removed = 1)");
    while (withTombstones.Step()) tables.push_back(withTombstones.Text(0));
  }
  size_t purged = 0;
  Statement purge(m_db, R"(DELETE FROM master_objects WHERE "table" = ? AND removed = 1 AND revision <= ?)");
  for (const std::string& table : tables) {
    // A table no scale takes waits for no one.
    int64_t everyScaleHas = std::numeric_limits<int64_t>::max();
    // The lowest acknowledgement among the scales taking the table decides. With 120 and 90,
    // tombstones up to 90 go and one at 100 stays; a scale that never acknowledged counts as 0 and
    // holds back all of them.
    for (const ScaleTables& scale : scales)
      if (std::find(scale.tables.begin(), scale.tables.end(), table) != scale.tables.end())
        everyScaleHas = std::min(everyScaleHas, Acknowledged(scale.scale, table));
    purge.Bind(table).Bind(everyScaleHas).Run();
    // Read straight after the delete, as sqlite3_changes reports on the latest write of the
    // connection.
    purged += static_cast<size_t>(sqlite3_changes(m_db));
  }
  transaction.Commit();
  return purged;
}

}  // namespace n27
