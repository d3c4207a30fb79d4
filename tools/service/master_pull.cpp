#include "service/master_pull.h"

#include <chrono>

#include "service/head_office.h"

namespace n27 {
namespace {

// Changes pulled and imported in one local transaction: the intake's writes wait for no more.
constexpr size_t kChangesAtOnce = 2000;
// How often a wait for head office's notification looks whether the service stops.
constexpr auto kWaitSlice = std::chrono::milliseconds(200);

}  // namespace

MasterPull::MasterPull(const std::string& database, std::string store, ChainSection chain, ServiceEvents events)
    : ChainWorker("master data from head office", std::move(chain), std::move(events)),
      m_storeId(std::move(store)),
      m_scopes(ScopesOf(Chain().groups)),
      m_local(database) {
  Start();
}

MasterPull::~MasterPull() { Stop(); }

void MasterPull::Connected(PgConnection& connection) {
  CheckHeadOfficeSchema(connection);
  // Listening before the first pull: a change committed in between wakes the next wait.
  connection.Listen(kMasterChannel);
  RegisterStore(connection, m_storeId, Chain().groups);
}

bool MasterPull::Step(PgConnection& connection) {
  const MasterStore::Pulled pulled = m_local.PulledFromHeadOffice();
  const int64_t since = pulled.scopes == m_scopes ? pulled.revision : 0;
  const PulledChanges changes = PullChanges(connection, Chain().groups, since, kChangesAtOnce);
  if (changes.changes == 0) {
    if (since != pulled.revision || pulled.scopes != m_scopes) m_local.ApplyPulled({}, since, m_scopes);
    return false;
  }
  const std::vector<ImportCounts> counts = m_local.ApplyPulled(changes.tables, changes.revision, m_scopes);
  RecordPulled(connection, m_storeId, changes.revision);
  size_t written = 0;
  for (const ImportCounts& table : counts) written += table.added + table.changed + table.removed;
  Event(std::to_string(changes.changes) + " changes to revision " + std::to_string(changes.revision) + ", " +
        std::to_string(written) + " objects written or removed");
  return changes.changes == kChangesAtOnce;
}

void MasterPull::Idle(PgConnection& connection) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(Chain().pollSeconds);
  while (!Stopping() && std::chrono::steady_clock::now() < until)
    if (connection.WaitForNotification(kWaitSlice)) return;
}

}  // namespace n27
