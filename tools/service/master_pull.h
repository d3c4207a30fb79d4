// Master data from head office: the store pulls the changes of its scopes (what is for every
// store and its groups' own) above the revision it last pulled, woken by head office's
// notification or, failing one, polling, and imports them in one local transaction together
// with the revision pulled, so that a store stopped anywhere pulls them again and applies
// them with the same result. Its scales sync as after any import. A store that was offline
// pulls what it missed when it is back; one whose groups changed pulls everything again.
#pragma once

#include <string>

#include "service/chain_worker.h"
#include "service/master_store.h"

namespace n27 {

class MasterPull final : public ChainWorker {
 public:
  MasterPull(const std::string& database, std::string store, ChainSection chain, ServiceEvents events);
  ~MasterPull() override;

 private:
  void Connected(PgConnection& connection) override;
  bool Step(PgConnection& connection) override;
  void Idle(PgConnection& connection) override;

  std::string m_storeId;
  std::string m_scopes;
  MasterStore m_local;
};

}  // namespace n27
