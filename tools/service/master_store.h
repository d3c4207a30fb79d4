// The store's master data in the store's database, beside the ticket store's tables: one
// row per object under the key the scale itself uses for it, each change under the next
// revision of one counter for the whole store, a removal kept as a tombstone until every
// scale that takes its table has acknowledged it, and per scale and table the revision it
// acknowledged.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

struct sqlite3;
struct sqlite3_stmt;

namespace n27 {

// An object as an import gives it: its key and its JSON form. Objects of one table that
// share a key (the scale deletes them together) are told apart by their order.
struct KeyedObject {
  std::string key;
  nlohmann::json object;
};

struct TableImport {
  std::string table;
  std::vector<KeyedObject> objects;
  bool replace = false;  // the table's stored objects not among them are removed
  std::vector<std::string> removedKeys = {};  // keys whose every object goes (head office removed them)
};

struct ImportCounts {
  std::string table;
  size_t added = 0;
  size_t changed = 0;
  size_t unchanged = 0;
  size_t removed = 0;
};

// What is stored of a table, by key and part: a tombstone or not, and the object's form
// (its compact JSON text, keys sorted).
struct StoredForm {
  bool removed = false;
  std::string form;
};
using StoredForms = std::map<std::pair<std::string, int64_t>, StoredForm>;
// A row an import writes: the object's new form, or none when the row is removed.
struct RowChange {
  std::string key;
  int64_t part = 0;
  std::optional<std::string> form;
};
// What an import of a table changes in its stored rows, counted into `counts`: an object whose
// form is the stored one is left as it is; the scale deletes the objects of a key together, so
// each key given is taken whole (the parts it no longer has go), and with replace every key
// not given goes. The store and head office import alike through it.
std::vector<RowChange> PlanTableImport(const StoredForms& stored, const TableImport& table, ImportCounts& counts);

// A row of the master data.
struct MasterObject {
  std::string table;
  std::string key;
  int64_t part = 0;  // among the objects sharing the key, from 0
  int64_t revision = 0;
  bool removed = false;
  nlohmann::json object;  // the last form it had, for a tombstone too
};

// A scale's acknowledged revision of a table.
struct Acknowledgement {
  std::string scale;
  std::string table;
  int64_t revision = 0;
};

// What the service last knew of a scale.
struct ScaleHealth {
  std::string scale;
  bool reachable = false;
  std::string since;        // UTC texts; empty: never
  std::string lastContact;
  std::string lastSync;
  std::string lastError;
  int64_t packages = 0;
  int64_t failures = 0;
  nlohmann::ordered_json Json() const;
};

// What the service's scheduled jobs last found on a scale. Times are UTC texts
// (YYYY-MM-DDTHH:MM:SSZ); none: never.
struct ScaleChecks {
  std::string scale;
  std::optional<int64_t> clockDriftSeconds;  // the scale's clock ahead of the host's (behind: negative) when last read
  std::optional<std::string> clockCheckedAt;
  std::optional<std::string> clockSetAt;     // when the service last set it
  std::optional<std::string> lastBackup;     // the last backup that ended well, its file and size
  std::optional<std::string> lastBackupFile;
  std::optional<int64_t> lastBackupBytes;
  std::optional<std::string> lastBackupError;  // the last backup's words when it failed; none once one ends well
  std::optional<std::string> lastBackupFailedAt;
  std::optional<int64_t> drifted;  // objects the last compare found missing, extra or different on the scale
  std::optional<std::string> comparedAt;
  nlohmann::ordered_json Json() const;  // every field, null for none
};

// A scale and the tables it takes: whose acknowledgements a tombstone waits for.
struct ScaleTables {
  std::string scale;
  std::vector<std::string> tables;
};

class MasterStore {
 public:
  // Opens the store's database, the ticket store's tables made first when it is new, and
  // makes or upgrades the master data's tables in one transaction. Throws InputError naming
  // the file when it is not a store database or its master data is of a newer version.
  // Full: each commit on the disk before it returns (imports, removals). Normal: in the
  // system's care, which outlives the process being killed but not a power cut; for the
  // service's acknowledgements, where one lost makes a scale get a few packages again, which
  // it applies once more with the same result.
  enum class Sync { Full, Normal };
  explicit MasterStore(const std::string& path, Sync sync = Sync::Full);
  ~MasterStore();
  MasterStore(const MasterStore&) = delete;
  MasterStore& operator=(const MasterStore&) = delete;

  // Writes the tables' objects in one transaction: all of it or, when anything fails, none.
  // An object whose form is the stored one keeps its revision.
  std::vector<ImportCounts> Import(std::span<const TableImport> tables);
  // Head office's changes for the store's scopes, imported as Import does, in one transaction
  // with how far the store has pulled them (`revision`, head office's) and the scopes pulled.
  std::vector<ImportCounts> ApplyPulled(std::span<const TableImport> tables, int64_t revision, const std::string& scopes);
  // How far the store has pulled head office's changes, and for which scopes ("" before any).
  struct Pulled {
    int64_t revision = 0;
    std::string scopes;
  };
  Pulled PulledFromHeadOffice() const;
  // Removes every object under each key, in one transaction; the keys that held none.
  std::vector<std::string> Remove(const std::string& table, std::span<const std::string> keys);

  // Rows above the revision, in revision order, at most `limit`; of one table when given.
  std::vector<MasterObject> Since(int64_t revision, const std::optional<std::string>& table = std::nullopt,
                                  size_t limit = SIZE_MAX) const;
  // The objects (no tombstones) of a table, in key order.
  std::vector<MasterObject> Objects(const std::string& table) const;
  // The last revision given out; 0 before any change.
  int64_t LastRevision() const;
  // Changes above the scale's acknowledged revision, per table, for the tables given.
  std::map<std::string, int64_t> Pending(const ScaleTables& scale) const;

  void Acknowledge(const std::string& scale, const std::string& table, int64_t revision);
  // Several scales' at once, in one transaction.
  void Acknowledge(std::span<const Acknowledgement> acknowledgements);
  int64_t Acknowledged(const std::string& scale, const std::string& table) const;  // 0: nothing yet

  // A scale's acknowledged revision of each table given set back to 0, so that it is sent
  // everything again (after a memory loss or a swap).
  void Unacknowledge(const std::string& scale, std::span<const std::string> tables);

  void RecordHealth(const ScaleHealth& health);
  std::optional<ScaleHealth> Health(const std::string& scale) const;

  void RecordChecks(const ScaleChecks& checks);
  std::optional<ScaleChecks> Checks(const std::string& scale) const;

  // Deletes the tombstones every scale taking their table has acknowledged; how many.
  size_t PurgeTombstones(std::span<const ScaleTables> scales);

  // The version of the master data's tables this build makes.
  static int64_t SchemaVersion();

 private:
  class Statement;
  class Transaction;
  void Execute(const char* sql) const;
  void Close();  // the kept statements first
  void Upgrade(const std::string& path);
  std::vector<ImportCounts> ImportTables(std::span<const TableImport> tables);
  int64_t NextRevision();
  int64_t RemoveRow(const std::string& table, const std::string& key, int64_t part);
  // A statement prepared once and kept for the store's life: the acknowledgements the syncs
  // commit after every package cost little more than their writes. `sql` is a literal.
  sqlite3_stmt* Kept(const char* sql) const;
  sqlite3* m_db = nullptr;
  mutable std::vector<std::pair<const char*, sqlite3_stmt*>> m_kept;
};

}  // namespace n27
