// Head office's PostgreSQL database, shared by the stores of the chain: its tables and their
// versions, the tickets every store forwards, unique on (store, transaction key), and the
// master data head office imports for every store ('' scope) or for a group of stores, each
// change under the next revision, which each store pulls for its scopes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "intake/ticket_source.h"
#include "service/master_store.h"
#include "service/pg_connection.h"

namespace n27 {

// The channel head office notifies the stores on when master data changed; the payload is
// the scope.
constexpr const char* kMasterChannel = "n27_master";

// The version of head office's tables this build makes.
int64_t HeadOfficeSchemaVersion();

// Makes head office's tables, or upgrades them one version at a time, each upgrade in one
// transaction; the version found before. Throws HeadOfficeError for tables of a newer
// version or a database that does not keep its texts in UTF-8.
int64_t InitHeadOffice(PgConnection& connection);
// Throws HeadOfficeError unless head office's tables are of this build's version.
void CheckHeadOfficeSchema(PgConnection& connection);

// The store known at head office with its scope groups (its earlier groups replaced).
void RegisterStore(PgConnection& connection, const std::string& store, std::span<const std::string> groups);

// A batch of a store's tickets as head office takes them in one statement.
class ForwardBatch {
 public:
  void Add(const TicketRow& ticket);
  size_t size() const { return m_count; }
  // The batch's rows as the statement's parameter (a JSON array).
  std::string Rows() const { return m_rows + "]"; }

 private:
  std::string m_rows = "[";
  size_t m_count = 0;
};
// Writes the batch in one transaction with the store's forwarded position; the tickets head
// office holds already (by store and key) are left as they are. How many were new.
int64_t ForwardTickets(PgConnection& connection, const std::string& store, const ForwardBatch& batch, int64_t position);
// The same in two halves (PgConnection::Send and Receive): the batch sent, then how many were new.
void SendTickets(PgConnection& connection, const std::string& store, const ForwardBatch& batch, int64_t position);
int64_t TicketsSent(PgConnection& connection);

// Head office's tickets, of every store or of one, oldest first, in the rows a store's ticket
// store gives.
class HeadOfficeTickets final : public TicketSource {
 public:
  HeadOfficeTickets(PgConnection& connection, std::optional<std::string> store)
      : m_connection(connection), m_store(std::move(store)) {}
  void VisitTickets(const TicketQuery& query, const std::function<void(const TicketRow&)>& visit) const override;

 private:
  PgConnection& m_connection;
  std::optional<std::string> m_store;
};

// Writes the tables' objects for the scope in one transaction, each change under the next
// revision, and notifies the stores. The counts, and the last revision after it.
struct HeadOfficeImport {
  std::vector<ImportCounts> counts;
  int64_t revision = 0;
  int64_t stores = 0;  // the stores the scope reaches, as far as head office knows them
};
HeadOfficeImport ImportAtHeadOffice(PgConnection& connection, const std::string& scope, std::span<const TableImport> tables);

// Head office's changes for the scopes above a revision: each changed key whole, as the most
// particular of the scopes holds it (a group's objects before those of every store), or
// removed when none holds it. At most about `limit` changes at a time.
struct PulledChanges {
  std::vector<TableImport> tables;
  int64_t revision = 0;  // the last change taken; the revision given when none
  size_t changes = 0;
};
PulledChanges PullChanges(PgConnection& connection, std::span<const std::string> scopes, int64_t since, size_t limit);
void RecordPulled(PgConnection& connection, const std::string& store, int64_t revision);

// The scopes a store pulls: '' and its groups, as the JSON array head office's statements take.
std::string ScopesOf(std::span<const std::string> groups);

}  // namespace n27
