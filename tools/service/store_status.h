// What the store knows of each of its scales, from the store's database alone (so that it
// can be read while serve runs): the changes of each table a scale has not acknowledged
// yet and what serve last knew of it. `n27 status` prints it; the HTTP side serves it.
#pragma once

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "service/master_store.h"
#include "service/store_config.h"

namespace n27 {

struct ScaleStatus {
  std::string scale;
  nlohmann::ordered_json pending = nlohmann::ordered_json::object();       // per table
  nlohmann::ordered_json acknowledged = nlohmann::ordered_json::object();  // per table
  int64_t pendingAll = 0;
  std::optional<ScaleHealth> health;  // none before serve first tried the scale

  // "not tried", "reachable" or "unreachable".
  std::string State() const;
  // A JSON line of `n27 status`.
  nlohmann::ordered_json Json() const;
};

// Every scale of the configuration, in its order.
std::vector<ScaleStatus> StoreStatus(const StoreConfig& config, const MasterStore& store);

}  // namespace n27
