// n27 status: per scale of the configuration, the changes of each of its tables it has not
// acknowledged yet and what serve last knew of it (reachable or not and since when, last
// contact, last sync that ended well, last error), from the store's database alone, so that
// it works while serve runs.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "n27/cli.h"
#include "n27/subcommands.h"
#include "service/master_store.h"
#include "service/store_config.h"
#include "service/store_status.h"
#include "vxhost/os.h"

namespace n27 {
namespace {

struct StatusOptions {
  std::string config;
  std::string format = "auto";  // json lines; text: a table; auto: the table on a terminal
};

// A line of the text table: what a person at the terminal looks for first.
std::string TableRow(const std::string& scale, const std::string& state, const std::string& since, const std::string& lastSync,
                     const std::string& pending, const std::string& lastError) {
  char row[1024];
  std::snprintf(row, sizeof row, "%-16s %-12s %-21s %-21s %8s  %s", scale.c_str(), state.c_str(), since.c_str(), lastSync.c_str(),
                pending.c_str(), lastError.c_str());
  std::string line = row;
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

void Status(const StatusOptions& options) {
  const StoreConfig config = ReadStoreConfig(options.config);
  std::error_code error;
  if (!std::filesystem::exists(config.store.database, error))
    throw InputError(options.config + ": [store] database " + config.store.database + " does not exist yet (n27 import makes it)");
  const bool table = options.format == "text" || (options.format == "auto" && COsProgram::IsTerminal(stdout));
  const MasterStore store(config.store.database);
  if (table) PrintLine(TableRow("scale", "state", "since", "last sync", "pending", "last error"));
  for (const ScaleStatus& scale : StoreStatus(config, store)) {
    if (!table) {
      PrintLine(scale.Json().dump());
      continue;
    }
    const std::optional<ScaleHealth>& health = scale.health;
    const std::string state = scale.State() == "unreachable" ? "UNREACHABLE" : scale.State();
    PrintLine(TableRow(scale.scale, state, health ? health->since : "", health ? health->lastSync : "", std::to_string(scale.pendingAll),
                       health ? health->lastError : ""));
  }
}

}  // namespace

void AddStatusSubcommand(CLI::App& app) {
  auto options = std::make_shared<StatusOptions>();
  CLI::App* sub = app.add_subcommand("status", "per scale: changes not acknowledged yet, reachable or not, last sync and error");
  sub->add_option("--config", options->config, "the store's configuration file")->required();
  sub->add_option("--format", options->format, "json (JSON lines), text (a table), auto (default: the table on a terminal)")
      ->check(CLI::IsMember({"auto", "json", "text"}));
  sub->callback([options] { Status(*options); });
}

}  // namespace n27
