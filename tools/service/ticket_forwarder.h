// The store's tickets forwarded to head office: oldest first, in batches, each batch one head
// office transaction that leaves the tickets head office holds already (by store and key) as
// they are, and marked forwarded in the store only once head office has committed it. A
// forwarder stopped or killed anywhere sends at most one batch again, which head office
// takes once. While head office cannot be reached the intake goes on as ever: the forwarder
// reads the store on a connection of its own and writes only its position there.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "intake/ticket_store.h"
#include "service/chain_worker.h"
#include "service/head_office.h"

namespace n27 {

class TicketForwarder final : public ChainWorker {
 public:
  // The store's database must have been opened by the intake (which makes or upgrades it).
  TicketForwarder(const std::string& database, std::string store, ChainSection chain, ServiceEvents events);
  ~TicketForwarder() override;

  // The tickets head office does not have yet, and the age of the oldest.
  ForwardBacklog Backlog() const;
  int64_t Forwarded() const { return m_forwarded; }

 private:
  void Connected(PgConnection& connection) override;
  bool Step(PgConnection& connection) override;
  // The next batch of the store's tickets past `after`, and the last id in it (0: none).
  struct Batch {
    ForwardBatch tickets;
    int64_t last = 0;
  };
  Batch Read(int64_t after) const;

  std::string m_storeId;
  mutable std::mutex m_localMutex;  // the local connection is used by one thread at a time
  TicketStore m_local;
  std::optional<Batch> m_next;          // read while head office wrote the one before
  std::atomic<int64_t> m_forwarded{0};  // tickets head office took new, since the service started
};

}  // namespace n27
