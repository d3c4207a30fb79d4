/*
 * Creates and upgrades the PostgreSQL tables a chain shares, takes in the stores' tickets, and
 * hands out master data by revision. InitHeadOffice brings the tables to the version
 * CheckHeadOfficeSchema demands. Tickets travel from TicketRow through ForwardBatch's JSON text
 * into one statement that also moves the store's position, and HeadOfficeTickets reads them back
 * through a cursor. An import numbers its changes on from master_counter. PullChanges reads on
 * from the revision a store has reached and settles which scope each key is taken from, and
 * RecordPulled notes how far the store got.
 */
#include "service/head_office.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "intake/ticket_store.h"
#include "vxhost/object_json.h"

namespace n27 {
namespace {

// Each step takes head office's tables from the version of its index to the next.
constexpr std::array<const char*, 1> kUpgrades = {
    R"(
-- Every store that has forwarded tickets or pulled master data: how far head office has its
-- tickets (the store's own ticket id), how far it pulled, when it was last heard from.
CREATE TABLE stores (
  id                 text PRIMARY KEY,
  forwarded_position bigint NOT NULL DEFAULT 0,
  pulled_revision    bigint NOT NULL DEFAULT 0,
  last_seen          timestamptz NOT NULL DEFAULT now()
);
-- The groups a store takes master data of, besides what is for every store.
CREATE TABLE store_groups (
  store_id   text NOT NULL,
  group_name text NOT NULL,
  PRIMARY KEY (store_id, group_name)
);
CREATE TABLE tickets (
  id          bigserial PRIMARY KEY,  -- the order head office received them in
  store_id    text NOT NULL,
  key         text NOT NULL,          -- the ticket's transaction key, else its first line's or payment's
  scale       integer NOT NULL,
  scale_store text NOT NULL,          -- the store the scale's packets name (may be empty)
  ticket_no   bigint,
  received    text NOT NULL,          -- when the store stored it, UTC, as the store writes it
  sender      text NOT NULL,          -- the scale's ip:port
  trade_time  timestamp,              -- the sale's date and time; NULL when it cannot be
  object      jsonb NOT NULL,         -- the ticket object with its lines and payments
  suspect     text,                   -- why its date or time cannot be
  UNIQUE (store_id, key)
);
CREATE INDEX tickets_by_store ON tickets (store_id, id);
-- The last revision given out. Its row is locked by each import until it commits, so imports
-- follow one another and a store that has pulled up to a revision never finds an earlier one
-- committed after it.
CREATE TABLE master_counter (revision bigint NOT NULL);
INSERT INTO master_counter VALUES (0);
CREATE TABLE master (
  scope    text NOT NULL,     -- '' for every store, else a group of stores
  "table"  text NOT NULL,
  key      text NOT NULL,     -- the key the scale deletes the object by
  part     integer NOT NULL,  -- among the objects sharing the key, from 0
  revision bigint NOT NULL UNIQUE,
  removed  boolean NOT NULL,
  object   jsonb NOT NULL,    -- the host object's JSON form, the last one for a tombstone
  PRIMARY KEY (scope, "table", key, part)
);
CREATE INDEX master_by_key ON master ("table", key);
)"};

// Serialises concurrent `n27 hq init` runs.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(2027010427)";

// None means that schema_version does not exist, which InitHeadOffice must tell apart from a
// stored 0, as it creates the table only then. to_regclass answers NULL for an unknown name
// instead of failing, so the question does not abort the transaction it is asked in.
std::optional<int64_t> FoundVersion(PgConnection& connection) {
  const PgResult exists = connection.Execute("SELECT to_regclass('schema_version') IS NOT NULL");
  if (exists.Text(0, 0) != "t") return std::nullopt;
  const PgResult version = connection.Execute("SELECT version FROM schema_version");
  // With no row there is nothing to read, and with two the answer would depend on which came
  // first.
  if (version.Rows() != 1)
    throw HeadOfficeError("head office " + connection.Url() + ": schema_version does not hold one version");
  return version.Number(0, 0);
}

[[noreturn]] void RefuseNewer(PgConnection& connection, int64_t found) {
  throw HeadOfficeError("head office " + connection.Url() + ": its tables are of a newer version (" + std::to_string(found) +
                        ") than this n27 knows (" + std::to_string(HeadOfficeSchemaVersion()) + ")");
}

// The date and time of the sale, which its transaction key carries ("YYYYMMDD-HHMMSS"), as
// PostgreSQL takes a timestamp; none when the key holds none or it cannot be (a scale's clock
// gone wrong must not hold the batch up).
std::optional<std::string> TradeTime(std::string_view key) {
  const std::string_view sold = SoldAt(key);
  // The form is checked before any digit is read, so the fixed offsets below stay inside the text.
  if (sold.size() != 15 || sold[8] != '-') return std::nullopt;
  int fields[6] = {};
  // The starts skip the hyphen at index 8: "20240229-134507" is read as 2024, 2, 29, 13, 45 and 7.
  const size_t starts[6] = {0, 4, 6, 9, 11, 13}, widths[6] = {4, 2, 2, 2, 2, 2};
  for (size_t f = 0; f < 6; ++f)
    for (size_t i = starts[f]; i < starts[f] + widths[f]; ++i) {
      if (sold[i] < '0' || sold[i] > '9') return std::nullopt;
      fields[f] = fields[f] * 10 + (sold[i] - '0');
    }
  const std::chrono::year_month_day date{std::chrono::year(fields[0]), std::chrono::month(static_cast<unsigned>(fields[1])),
                                         std::chrono::day(static_cast<unsigned>(fields[2]))};
  // ok() knows the calendar, so 2023-02-29 is refused while 2024-02-29 passes. Year 0 is refused
  // separately: std::chrono accepts it, PostgreSQL does not. One timestamp that PostgreSQL cannot
  // read would fail the statement for the whole batch.
  if (fields[0] < 1 || !date.ok() || fields[3] > 23 || fields[4] > 59 || fields[5] > 59) return std::nullopt;
  char text[32];
  // The checked fields give exactly 19 characters, such as "2024-02-29 13:45:07".
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", fields[0], fields[1], fields[2], fields[3], fields[4],
                fields[5]);
  return text;
}

// A form as the store's master data compares it: compact, keys sorted.
std::string StoredFormOf(std::string_view jsonb) { return nlohmann::json::parse(jsonb).dump(); }

}  // namespace

// The version is the number of upgrade scripts, so appending one to kUpgrades raises it by one.
// Scripts must keep their places, since a database's version is the index of the next one to run.
int64_t HeadOfficeSchemaVersion() { return static_cast<int64_t>(kUpgrades.size()); }

// Each pass of the loop makes one upgrade and commits it, so a failure keeps the upgrades already
// done. An empty database takes two passes: the first finds no version, creates schema_version,
// runs script 0 and stores 1; the second finds 1 and returns 0, the version found at the start.
int64_t InitHeadOffice(PgConnection& connection) {
  const PgResult encoding =
      connection.Execute("SELECT pg_encoding_to_char(encoding) FROM pg_database WHERE datname = current_database()");
  if (encoding.Rows() != 1 || encoding.Text(0, 0) != "UTF8")
    throw HeadOfficeError("head office " + connection.Url() + ": its database keeps texts in " +
                          std::string(encoding.Rows() == 1 ? encoding.Text(0, 0) : "an unknown encoding") +
                          ", not UTF8 (create it with ENCODING 'UTF8')");
  // -1 stands for "not looked yet", because 0 is a version that can be found.
  int64_t before = -1;
  for (;;) {
    PgConnection::Transaction transaction(connection);
    // The lock lasts until the transaction ends, so another run may get in between two passes.
    // That is why the version is read again after each locking rather than counted on from the
    // last pass.
    connection.Execute(kSchemaLock);
    const std::optional<int64_t> found = FoundVersion(connection);
    const int64_t version = found.value_or(0);
    if (before < 0) before = version;
    // This check and the next leave only versions below the number of scripts, which keeps the
    // index into kUpgrades in range.
    if (version > HeadOfficeSchemaVersion()) RefuseNewer(connection, version);
    if (version == HeadOfficeSchemaVersion()) return before;
    // Made in the same transaction as the first upgrade, so that a failing script leaves no
    // schema_version behind either.
    if (!found)
      connection.RunScript("CREATE TABLE schema_version (version integer NOT NULL); INSERT INTO schema_version VALUES (0)");
    connection.RunScript(kUpgrades[static_cast<size_t>(version)]);
    connection.Execute("UPDATE schema_version SET version = $1", {std::to_string(version + 1)});
    transaction.Commit();
  }
}

// A database without schema_version counts as version 0 here, so it gets the same message, with
// the command to run, as one that is merely behind.
void CheckHeadOfficeSchema(PgConnection& connection) {
  const int64_t found = FoundVersion(connection).value_or(0);
  if (found > HeadOfficeSchemaVersion()) RefuseNewer(connection, found);
  if (found < HeadOfficeSchemaVersion())
    throw HeadOfficeError("head office " + connection.Url() + ": its tables are of version " + std::to_string(found) + ", not " +
                          std::to_string(HeadOfficeSchemaVersion()) + " (run n27 hq init --db URL)");
}

// The '' scope comes first and is there even without groups: none gives [""], and the group north
// gives ["","north"].
std::string ScopesOf(std::span<const std::string> groups) {
  nlohmann::json scopes = nlohmann::json::array({""});
  for (const std::string& group : groups) scopes.push_back(group);
  return scopes.dump();
}

// A store known already keeps its forwarded_position and pulled_revision, since the conflict
// clause touches last_seen alone. The groups are deleted and inserted in one transaction, so no
// other connection sees the store without them. A group listed twice would break the primary key
// of store_groups.
void RegisterStore(PgConnection& connection, const std::string& store, std::span<const std::string> groups) {
  PgConnection::Transaction transaction(connection);
  connection.Execute("INSERT INTO stores (id) VALUES ($1) ON CONFLICT (id) DO UPDATE SET last_seen = now()", {store});
  connection.Execute("DELETE FROM store_groups WHERE store_id = $1", {store});
  connection.Execute(
      "INSERT INTO store_groups (store_id, group_name) SELECT $1, g FROM jsonb_array_elements_text($2::jsonb) AS g",
      {store, nlohmann::json(std::vector<std::string>(groups.begin(), groups.end())).dump()});
  transaction.Commit();
}

// Appends one JSON object to the array text. The field names must match the column list of
// jsonb_to_recordset in kForwardTickets, and a field left null arrives as SQL NULL. At most one of
// suspect and trade_time is set, since a suspect ticket's time is not worked out at all.
void ForwardBatch::Add(const TicketRow& ticket) {
  nlohmann::json row = {{"key", ticket.key},           {"scale", ticket.scale},   {"store", ticket.store},
                        {"received", ticket.received}, {"sender", ticket.sender}, {"ticket_no", nullptr},
                        {"suspect", nullptr},          {"trade_time", nullptr}};
  if (ticket.ticketNo) row["ticket_no"] = *ticket.ticketNo;
  if (ticket.suspect)
    row["suspect"] = *ticket.suspect;
  else if (const std::optional<std::string> time = TradeTime(ticket.key))
    row["trade_time"] = *time;
  // The stored form goes in as it is: it is the JSON of the ticket object already.
  std::string text = vxjson::Dump(row);
  // The closing brace is taken off so that the object's text can be added as one more field:
  // {"key":"K"} becomes {"key":"K","object":{...}}. This spares parsing the ticket, but its text
  // must be valid JSON or the whole batch fails.
  text.pop_back();
  if (m_count > 0) m_rows += ',';
  m_rows += text;
  m_rows += ",\"object\":";
  m_rows += ticket.object;
  m_rows += '}';
  ++m_count;
}

// One statement, so one transaction: the tickets and the store's position together.
constexpr const char* kForwardTickets = R"(
WITH seen AS (
  INSERT INTO stores (id, forwarded_position, last_seen) VALUES ($1, $3, now())
  ON CONFLICT (id) DO UPDATE SET forwarded_position = excluded.forwarded_position, last_seen = now()
), added AS (
  INSERT INTO tickets (store_id, key, scale, scale_store, ticket_no, received, sender, trade_time, object, suspect)
  SELECT $1, t.key, t.scale, t.store, t.ticket_no, t.received, t.sender, t.trade_time, t.object, t.suspect
  FROM ROWS FROM (jsonb_to_recordset($2::jsonb) AS (key text, scale integer, store text, ticket_no bigint, received text,
                                                     sender text, trade_time timestamp, object jsonb, suspect text))
       WITH ORDINALITY AS t (key, scale, store, ticket_no, received, sender, trade_time, object, suspect, n)
  ORDER BY t.n
  ON CONFLICT (store_id, key) DO NOTHING
  RETURNING 1
)
SELECT count(*) FROM added)";

// Counts the rows really inserted: of three tickets with one held already, it gives 2. The
// position is written even when the count is 0, because PostgreSQL runs the "seen" part although
// nothing reads from it. It is stored as given, not compared with the earlier one.
int64_t ForwardTickets(PgConnection& connection, const std::string& store, const ForwardBatch& batch, int64_t position) {
  return connection.Execute(kForwardTickets, {store, batch.Rows(), std::to_string(position)}).Number(0, 0);
}

// Shares its statement and parameters with ForwardTickets, so a change to kForwardTickets reaches
// both ways of forwarding.
void SendTickets(PgConnection& connection, const std::string& store, const ForwardBatch& batch, int64_t position) {
  connection.Send(kForwardTickets, {store, batch.Rows(), std::to_string(position)});
}

int64_t TicketsSent(PgConnection& connection) { return connection.Receive().Number(0, 0); }

// Reads through a cursor, 1000 rows at a time, so the number of tickets does not decide the memory
// needed. A cursor of this kind lives only as long as its transaction, so the transaction stays
// open while visit runs.
void HeadOfficeTickets::VisitTickets(const TicketQuery& query, const std::function<void(const TicketRow&)>& visit) const {
  // Must equal the count in the FETCH statement below: the loop takes a shorter result for the
  // end.
  constexpr int kFetched = 1000;
  PgConnection::Transaction transaction(m_connection);
  // A parameter that is NULL switches its condition off, and a NULL limit means no limit. The
  // lower bound is inclusive and the upper exclusive, so adjoining periods share no ticket.
  m_connection.Execute(R"(
DECLARE tickets_read NO SCROLL CURSOR FOR
SELECT key, scale, scale_store, ticket_no, received, sender, object::text, suspect FROM tickets
WHERE ($1::text IS NULL OR store_id = $1) AND ($2::integer IS NULL OR scale = $2) AND ($3::text IS NULL OR received >= $3)
  AND ($4::text IS NULL OR received < $4)
ORDER BY id LIMIT $5::bigint)",
                       {m_store, query.scale ? PgValue(std::to_string(*query.scale)) : std::nullopt, query.since, query.until,
                        query.limit ? PgValue(std::to_string(*query.limit)) : std::nullopt});
  std::string object;
  for (;;) {
    const PgResult rows = m_connection.Execute("FETCH FORWARD 1000 FROM tickets_read");
    for (int row = 0; row < rows.Rows(); ++row) {
      // jsonb keeps the object's value, not its text: written again in the form the store keeps.
      object = vxjson::Dump(nlohmann::json::parse(rows.Text(row, 6)));
      TicketRow ticket{rows.Text(row, 0),
                       static_cast<int32_t>(rows.Number(row, 1)),
                       rows.Text(row, 2),
                       std::nullopt,
                       rows.Text(row, 4),
                       rows.Text(row, 5),
                       object,
                       std::nullopt};
      if (!rows.Null(row, 3)) ticket.ticketNo = rows.Number(row, 3);
      if (!rows.Null(row, 7)) ticket.suspect = rows.Text(row, 7);
      visit(ticket);
    }
    // A full result does not show whether more follow: with exactly 2000 tickets a third fetch
    // comes back empty and ends the loop.
    if (rows.Rows() < kFetched) break;
  }
  transaction.Commit();
}

// Works out and writes the changes for all the tables in one transaction, so a failure in any of
// them leaves the master data and the counter as they were.
HeadOfficeImport ImportAtHeadOffice(PgConnection& connection, const std::string& scope, std::span<const TableImport> tables) {
  HeadOfficeImport result;
  PgConnection::Transaction transaction(connection);
  // Locked before any master row is read, so that the plan below is made against what the import
  // before this one committed.
  int64_t revision = connection.Execute("SELECT revision FROM master_counter FOR UPDATE").Number(0, 0);
  for (const TableImport& table : tables) {
    ImportCounts counts{.table = table.table};
    StoredForms stored;
    const PgResult rows = connection.Execute(
        R"(SELECT key, part, removed, object::text FROM master WHERE scope = $1 AND "table" = $2)", {scope, table.table});
    // Tombstones are read too, marked as removed. PostgreSQL's text of a jsonb has its own spacing
    // and key order, so each form is written again before it is compared; otherwise equal objects
    // would look changed.
    for (int row = 0; row < rows.Rows(); ++row)
      stored[{std::string(rows.Text(row, 0)), rows.Number(row, 1)}] = {rows.Text(row, 2) == "t", StoredFormOf(rows.Text(row, 3))};
    for (const RowChange& change : PlanTableImport(stored, table, counts)) {
      // Each change gets a number of its own, as the UNIQUE column demands: from a counter at 41,
      // two changes take 42 and 43, and 43 is stored at the end.
      const std::string next = std::to_string(++revision);
      // A change without a form is a removal. The row stays as a tombstone under a new revision,
      // since a deleted row would give the stores nothing to pull.
      if (change.form)
        connection.Execute(
            R"(INSERT INTO master (scope, "table", key, part, revision, removed, object) VALUES ($1, $2, $3, $4, $5, false, $6::jsonb)
                              ON CONFLICT (scope, "table", key, part) DO UPDATE SET revision = excluded.revision, removed = false,
                                object = excluded.object)",
            {scope, table.table, change.key, std::to_string(change.part), next, *change.form});
      else
        connection.Execute(
            R"(UPDATE master SET revision = $5, removed = true WHERE scope = $1 AND "table" = $2 AND key = $3 AND part = $4)",
            {scope, table.table, change.key, std::to_string(change.part), next});
    }
    result.counts.push_back(counts);
  }
  connection.Execute("UPDATE master_counter SET revision = $1", {std::to_string(revision)});
  // Delivered to the stores listening once the transaction commits.
  connection.Execute("SELECT pg_notify($1, $2)", {std::string(kMasterChannel), scope});
  // The scope '' counts every registered store, a group only the stores registered with it.
  result.stores = connection
                      .Execute(
                          "SELECT count(*) FROM stores s WHERE $1 = '' OR EXISTS (SELECT 1 FROM store_groups g "
                          "WHERE g.store_id = s.id AND g.group_name = $1)",
                          {scope})
                      .Number(0, 0);
  transaction.Commit();
  result.revision = revision;
  return result;
}

// The query first picks the oldest changes above since, up to limit, then reads every row of their
// keys in the store's scopes, because the choice between scopes needs the unchanged ones as well.
// With since 10, limit 2 and changes 11, 12 and 13, it returns revision 12 and the next call takes
// 13. A key changed at both 11 and 13 comes twice, each time in its current state.
PulledChanges PullChanges(PgConnection& connection, std::span<const std::string> scopes, int64_t since, size_t limit) {
  const PgResult rows = connection.Execute(R"(
WITH scopes AS (SELECT jsonb_array_elements_text($1::jsonb) AS scope),
changed AS (
  SELECT "table", key, revision FROM master WHERE scope IN (SELECT scope FROM scopes) AND revision > $2 ORDER BY revision LIMIT $3
)
SELECT m.scope, m."table", m.key, m.part, m.revision, m.removed, m.object::text, (SELECT count(*) FROM changed),
       (SELECT max(revision) FROM changed)
FROM master m
WHERE m.scope IN (SELECT scope FROM scopes) AND (m."table", m.key) IN (SELECT "table", key FROM changed)
ORDER BY m."table", m.key, m.scope, m.part)",
                                           {ScopesOf(scopes), std::to_string(since), std::to_string(limit)});
  PulledChanges pulled;
  // Kept when nothing has changed, so a caller storing the revision does not fall back to 0.
  pulled.revision = since;
  if (rows.Rows() == 0) return pulled;
  // The count and the highest revision are the same in every row, so the first row serves.
  pulled.changes = static_cast<size_t>(rows.Number(0, 7));
  pulled.revision = rows.Number(0, 8);
  // Per key, the scope it is taken from: the group whose objects of it changed last, else
  // the one for every store; none when no scope holds it any more.
  struct Held {
    int64_t lastRevision = 0;
    // The views point into the query's result, so rows must outlive this map.
    std::vector<std::pair<int64_t, std::string_view>> parts;  // live ones, by part
  };
  std::map<std::pair<std::string, std::string>, std::map<std::string, Held>> keys;  // (table, key) -> scope -> held
  for (int row = 0; row < rows.Rows(); ++row) {
    // The entry is made before tombstones are skipped. A key with nothing but tombstones therefore
    // stays in the map and is reported as removed below.
    Held& held = keys[{std::string(rows.Text(row, 1)), std::string(rows.Text(row, 2))}][std::string(rows.Text(row, 0))];
    if (rows.Text(row, 5) == "t") continue;
    held.lastRevision = std::max(held.lastRevision, rows.Number(row, 4));
    held.parts.emplace_back(rows.Number(row, 3), rows.Text(row, 6));
  }
  std::map<std::string, TableImport> tables;
  for (const auto& [tableKey, byScope] : keys) {
    const Held* chosen = nullptr;
    bool chosenIsGroup = false;
    for (const auto& [scope, held] : byScope) {
      if (held.parts.empty()) continue;
      const bool group = !scope.empty();
      // A group beats '' whatever their revisions, and between groups the later change wins. With
      // '' at 50, north at 20 and south at 30, south is taken. Revisions are unique, so two groups
      // cannot tie.
      if (chosen == nullptr || (group && !chosenIsGroup) ||
          (group == chosenIsGroup && held.lastRevision > chosen->lastRevision)) {
        chosen = &held;
        chosenIsGroup = group;
      }
    }
    TableImport& table = tables[tableKey.first];
    table.table = tableKey.first;
    // No scope holds a live object for the key, so the store has to drop it.
    if (chosen == nullptr) {
      table.removedKeys.push_back(tableKey.second);
      continue;
    }
    // The query's order by part carries through to here, so objects sharing a key keep their
    // sequence.
    for (const auto& [part, object] : chosen->parts) table.objects.push_back({tableKey.second, nlohmann::json::parse(object)});
  }
  for (auto& [name, table] : tables) pulled.tables.push_back(std::move(table));
  return pulled;
}

// An UPDATE only: for a store that was not registered it changes nothing.
void RecordPulled(PgConnection& connection, const std::string& store, int64_t revision) {
  connection.Execute("UPDATE stores SET pulled_revision = $2, last_seen = now() WHERE id = $1",
                     {store, std::to_string(revision)});
}

}  // namespace n27
