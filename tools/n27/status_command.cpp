// n27 status: per scale of the configuration, the changes of each of its tables it has not
// acknowledged yet, what serve last knew of it (reachable or not and since when, last
// contact, last sync that ended well, last error), its sales of the day and what serve's
// scheduled jobs found (clock drift, last backup, drift from the store), from the store's
// database alone, so that it works while serve runs.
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

// A row of the text table: what a person at the terminal looks for first, within 130
// columns but for the last error's words. "today": the tickets of the day; "clock": how far
// the scale's clock was off when last read; "diff": the objects it held otherwise than the
// store at the last compare.
struct TableRow {
  std::string scale, state, since, lastSync, lastSale, salesToday, clock, drifted, pending, lastError;
  std::string Line() const {
    char row[1024];
    std::snprintf(row, sizeof row, "%-16s %-11s %-20s %-20s %-20s %5s %6s %5s %7s  %s", scale.c_str(), state.c_str(),
                  since.c_str(), lastSync.c_str(), lastSale.c_str(), salesToday.c_str(), clock.c_str(), drifted.c_str(),
                  pending.c_str(), lastError.c_str());
    std::string line = row;
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
  }
};

TableRow RowOf(const ScaleStatus& scale) {
  const std::optional<ScaleHealth>& health = scale.health;
  TableRow row;
  row.scale = scale.scale;
  row.state = scale.State() == "unreachable" ? "UNREACHABLE" : scale.State();
  row.since = health ? health->since : "";
  row.lastSync = health ? health->lastSync : "";
  row.lastSale = scale.LastSale();
  row.salesToday = scale.sales ? std::to_string(scale.sales->tickets) : "";
  const std::optional<int64_t>& clock = scale.checks.clockDriftSeconds;
  row.clock = clock ? (*clock > 0 ? "+" : "") + std::to_string(*clock) + "s" : "";
  row.drifted = scale.checks.drifted ? std::to_string(*scale.checks.drifted) : "";
  row.pending = std::to_string(scale.pendingAll);
  row.lastError = health ? health->lastError : "";
  return row;
}

void Status(const StatusOptions& options) {
  const StoreConfig config = ReadStoreConfig(options.config);
  std::error_code error;
  if (!std::filesystem::exists(config.store.database, error))
    throw InputError(options.config + ": [store] database " + config.store.database + " does not exist yet (n27 import makes it)");
  const bool table = options.format == "text" || (options.format == "auto" && COsProgram::IsTerminal(stdout));
  const MasterStore store(config.store.database);
  const TableRow header{"scale", "state", "since", "last sync", "last sale", "today", "clock", "diff", "pending", "last error"};
  if (table) PrintLine(header.Line());
  for (const ScaleStatus& scale : StoreStatus(config, store)) PrintLine(table ? RowOf(scale).Line() : scale.Json().dump());
}

}  // namespace

void AddStatusSubcommand(CLI::App& app) {
  auto options = std::make_shared<StatusOptions>();
  CLI::App* sub = app.add_subcommand(
      "status", "per scale: changes not acknowledged yet, reachable or not, last sync and error, sales today, clock, backup");
  sub->add_option("--config", options->config, "the store's configuration file")->required();
  sub->add_option("--format", options->format, "json (JSON lines), text (a table), auto (default: the table on a terminal)")
      ->check(CLI::IsMember({"auto", "json", "text"}));
  sub->callback([options] { Status(*options); });
}

}  // namespace n27
