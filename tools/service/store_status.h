// What the store knows of each of its scales, from the store's database alone (so that it
// can be read while serve runs): the changes of each table a scale has not acknowledged
// yet, what serve last knew of it, what its scheduled jobs found (clock, backup, compare)
// and its sales of the day. `n27 status` prints it; the HTTP side serves it.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "intake/ticket_store.h"
#include "service/master_store.h"
#include "service/store_config.h"

namespace n27 {

struct ScaleStatus {
  std::string scale;
  nlohmann::ordered_json pending = nlohmann::ordered_json::object();       // per table
  nlohmann::ordered_json acknowledged = nlohmann::ordered_json::object();  // per table
  int64_t pendingAll = 0;
  std::optional<ScaleHealth> health;  // none before serve first tried the scale
  // Of the tickets that carry the scale's number (its DeviceID); "today" is the local day of
  // the computer status runs on, and a ticket's day the one it was stored on. None for a scale
  // whose DeviceID is no scale number.
  std::optional<TicketStore::ScaleSales> sales;
  ScaleChecks checks;  // nothing found yet before serve's first scheduled job on the scale

  // "not tried", "reachable" or "unreachable".
  std::string State() const;
  // lastSale (UTC, to the second) as the table shows it; empty when none.
  std::string LastSale() const;
  // A JSON line of `n27 status`.
  nlohmann::ordered_json Json() const;
};

// A store in a chain: how much of it head office does not have yet.
struct ChainStatus {
  std::string store;
  std::string headOffice;  // the URL as it may be shown
  ForwardBacklog unforwarded;
  int64_t pulledRevision = 0;  // head office's master data, pulled up to
  // A JSON line of `n27 status`, after the scales' ("store" tells it from theirs).
  nlohmann::ordered_json Json() const;
};
// None when the store has no [chain].
std::optional<ChainStatus> StoreChainStatus(const StoreConfig& config, const MasterStore& store);

// Every scale of the configuration, in its order; the sales of the local day `now` falls in.
std::vector<ScaleStatus> StoreStatus(const StoreConfig& config, const MasterStore& store,
                                     std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace n27
