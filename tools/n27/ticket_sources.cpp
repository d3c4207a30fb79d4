/*
 * Opens either a local ticket store or head office's PostgreSQL database, chosen by the URL's
 * scheme, and passes it to the caller's function. The source lives only for that call, so the
 * function must not keep a reference to it.
 */
#include "n27/ticket_sources.h"

#include "driver/errors.h"
#include "intake/ticket_store.h"
#include "service/store_config.h"
#if defined(VX_WITH_CHAIN)
#include "service/head_office.h"
#include "service/pg_connection.h"
#endif

namespace n27 {

bool IsHeadOffice(const std::string& db) { return db.starts_with("postgresql://") || db.starts_with("postgres://"); }

void ReadTickets(const std::string& db, const std::optional<std::string>& store,
                 const std::function<void(const TicketSource&)>& read) {
  if (!IsHeadOffice(db)) {
    if (store) throw InputError("--store " + *store + ": a store's ticket store holds its own tickets only; --store is for head office");
    return read(TicketStore(db, TicketStore::Access::Read));
  }
#if defined(VX_WITH_CHAIN)
  // Declared before the tickets built on it, so it outlives them.
  PgConnection connection(db);
  CheckHeadOfficeSchema(connection);
  read(HeadOfficeTickets(connection, store));
#else
  throw InputError("--db " + ShownUrl(db) + ": this build of n27 has no PostgreSQL client, so it cannot reach head office");
#endif
}

}  // namespace n27
