// n27 status: per scale of the configuration, the changes of each of its tables it has not
// acknowledged yet and what serve last knew of it (reachable or not and since when, last
// contact, last sync that ended well, last error), from the store's database alone, so that
// it works while serve runs.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "n27/cli.h"
#include "n27/subcommands.h"
#include "service/master_import.h"
#include "service/master_store.h"
#include "service/store_config.h"

namespace n27 {
namespace {

void Status(const std::string& path) {
  const StoreConfig config = ReadStoreConfig(path);
  std::error_code error;
  if (!std::filesystem::exists(config.store.database, error))
    throw InputError(path + ": [store] database " + config.store.database + " does not exist yet (n27 import makes it)");
  const MasterStore store(config.store.database);
  for (const ScaleTables& scale : ScalesOf(config)) {
    nlohmann::ordered_json pending = nlohmann::ordered_json::object();
    nlohmann::ordered_json acknowledged = nlohmann::ordered_json::object();
    for (const auto& [table, count] : store.Pending(scale)) {
      pending[table] = count;
      acknowledged[table] = store.Acknowledged(scale.scale, table);
    }
    nlohmann::ordered_json line{{"scale", scale.scale}, {"pending", pending}, {"acknowledged", acknowledged}};
    // What serve last knew of it; nothing before serve first tried it.
    if (const std::optional<ScaleHealth> health = store.Health(scale.scale)) line.update(health->Json());
    PrintLine(line.dump());
  }
}

}  // namespace

void AddStatusSubcommand(CLI::App& app) {
  auto path = std::make_shared<std::string>();
  CLI::App* sub = app.add_subcommand("status", "per scale, the master data changes of each table it has not acknowledged yet");
  sub->add_option("--config", *path, "the store's configuration file")->required();
  sub->callback([path] { Status(*path); });
}

}  // namespace n27
