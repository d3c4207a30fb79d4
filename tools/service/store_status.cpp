#include "service/store_status.h"

#include "service/master_import.h"

namespace n27 {

std::string ScaleStatus::State() const { return !health ? "not tried" : health->reachable ? "reachable" : "unreachable"; }

nlohmann::ordered_json ScaleStatus::Json() const {
  nlohmann::ordered_json line{{"scale", scale}, {"state", State()}, {"pending", pending}, {"acknowledged", acknowledged}};
  if (health) line.update(health->Json());
  return line;
}

std::vector<ScaleStatus> StoreStatus(const StoreConfig& config, const MasterStore& store) {
  std::vector<ScaleStatus> statuses;
  for (const ScaleTables& scale : ScalesOf(config)) {
    ScaleStatus status;
    status.scale = scale.scale;
    for (const auto& [name, count] : store.Pending(scale)) {
      status.pending[name] = count;
      status.pendingAll += count;
      status.acknowledged[name] = store.Acknowledged(scale.scale, name);
    }
    status.health = store.Health(scale.scale);
    statuses.push_back(std::move(status));
  }
  return statuses;
}

}  // namespace n27
