#include "service/ticket_forwarder.h"

namespace n27 {

TicketForwarder::TicketForwarder(const std::string& database, std::string store, ChainSection chain, ServiceEvents events)
    : ChainWorker("forwarding tickets", std::move(chain), std::move(events)),
      m_storeId(std::move(store)),
      // A position lost to a power cut sends its batch again, which head office takes once.
      m_local(database, TicketStore::Access::Forward, TicketStore::Sync::Normal) {
  Start();
}

TicketForwarder::~TicketForwarder() { Stop(); }

ForwardBacklog TicketForwarder::Backlog() const {
  const std::lock_guard<std::mutex> lock(m_localMutex);
  return m_local.Backlog();
}

void TicketForwarder::Connected(PgConnection& connection) {
  CheckHeadOfficeSchema(connection);
  RegisterStore(connection, m_storeId, Chain().groups);
}

TicketForwarder::Batch TicketForwarder::Read(int64_t after) const {
  Batch batch;
  const std::lock_guard<std::mutex> lock(m_localMutex);
  batch.last = m_local.VisitUnforwarded(
      static_cast<size_t>(Chain().batch), [&batch](int64_t, const TicketRow& row) { batch.tickets.Add(row); }, after);
  return batch;
}

// While head office writes a batch, the next one is read from the store, so that neither
// waits for the other when a backlog drains.
bool TicketForwarder::Step(PgConnection& connection) {
  Batch batch = m_next ? std::move(*m_next) : Read(0);
  m_next.reset();
  if (batch.last == 0) return false;
  const bool full = batch.tickets.size() == static_cast<size_t>(Chain().batch);
  // No local lock is held while head office is waited for.
  SendTickets(connection, m_storeId, batch.tickets, batch.last);
  std::optional<Batch> next;
  if (full) next = Read(batch.last);
  m_forwarded += TicketsSent(connection);
  {
    const std::lock_guard<std::mutex> lock(m_localMutex);
    m_local.MarkForwarded(batch.last);
  }
  // A batch read ahead is kept only once the one before it is marked: after a failure the
  // next step reads again from the store's position.
  m_next = std::move(next);
  return full;
}

}  // namespace n27
