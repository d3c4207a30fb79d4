// n27 status: per scale of the configuration, the changes of each of its tables it has not
// acknowledged yet, what serve last knew of it (reachable or not and since when, last
// contact, last sync that ended well, last error), its sales of the day and what serve's
// scheduled jobs found (clock drift, last backup, drift from the store), from the store's
// database alone, so that it works while serve runs; or the same from a running serve's
// HTTP side.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "driver/input_files.h"
#include "n27/cli.h"
#include "n27/subcommands.h"
#include "service/http_api.h"
#include "service/master_store.h"
#include "service/store_config.h"
#include "service/store_status.h"
#include "vxhost/os.h"

namespace n27 {
namespace {

struct StatusOptions {
  std::string config;
  std::string http;  // a serve's HTTP side, read instead of the database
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

// A text member of a status line; empty when it has none.
std::string TextOf(const nlohmann::ordered_json& line, const char* member) {
  const auto found = line.find(member);
  return found != line.end() && found->is_string() ? found->get<std::string>() : "";
}

// A whole number member of a status line; none when it is null or missing.
std::optional<int64_t> NumberOf(const nlohmann::ordered_json& line, const char* member) {
  const auto found = line.find(member);
  if (found == line.end() || !found->is_number_integer()) return std::nullopt;
  return found->get<int64_t>();
}

// From the JSON line, so that a line read from the HTTP side prints as one read from the database.
TableRow RowOf(const nlohmann::ordered_json& line) {
  TableRow row;
  row.scale = TextOf(line, "scale");
  row.state = TextOf(line, "state") == "unreachable" ? "UNREACHABLE" : TextOf(line, "state");
  row.since = TextOf(line, "since");
  row.lastSync = TextOf(line, "lastSync");
  row.lastSale = TextOf(line, "lastSale");
  const std::optional<int64_t> salesToday = NumberOf(line, "salesToday");
  row.salesToday = salesToday ? std::to_string(*salesToday) : "";
  const std::optional<int64_t> clock = NumberOf(line, "clockDriftSeconds");
  row.clock = clock ? (*clock > 0 ? "+" : "") + std::to_string(*clock) + "s" : "";
  const std::optional<int64_t> drifted = NumberOf(line, "drifted");
  row.drifted = drifted ? std::to_string(*drifted) : "";
  int64_t pending = 0;
  if (const auto tables = line.find("pending"); tables != line.end() && tables->is_object())
    for (const auto& count : *tables)
      if (count.is_number_integer()) pending += count.get<int64_t>();
  row.pending = std::to_string(pending);
  row.lastError = TextOf(line, "lastError");
  return row;
}

// The status lines of the store's scales, from its database or from a serve's HTTP side.
nlohmann::ordered_json StatusLines(const StatusOptions& options) {
  if (!options.http.empty()) {
    const nlohmann::ordered_json answer = HttpGetJson(options.http, "/api/scales", "--http");
    nlohmann::ordered_json lines = answer.value("scales", nlohmann::ordered_json::array());
    if (!lines.is_array()) throw InputError("--http " + options.http + ": /api/scales gave no list of scales");
    if (answer.contains("chain")) lines.push_back(answer["chain"]);
    return lines;
  }
  const StoreConfig config = ReadStoreConfig(options.config);
  std::error_code error;
  if (!std::filesystem::exists(FilePath(config.store.database), error))
    throw InputError(options.config + ": [store] database " + config.store.database + " does not exist yet (n27 import makes it)");
  const MasterStore store(config.store.database);
  nlohmann::ordered_json lines = nlohmann::ordered_json::array();
  for (const ScaleStatus& scale : StoreStatus(config, store)) lines.push_back(scale.Json());
  if (const std::optional<ChainStatus> chain = StoreChainStatus(config, store)) lines.push_back(chain->Json());
  return lines;
}

// The store's line of head office, after the scales' in a chain.
std::string ChainText(const nlohmann::ordered_json& line) {
  const int64_t unforwarded = NumberOf(line, "unforwarded").value_or(0);
  return "head office " + TextOf(line, "headOffice") + ": " + std::to_string(unforwarded) + " tickets not forwarded" +
         (unforwarded > 0 ? ", the oldest stored " + TextOf(line, "oldestUnforwarded") + " (" +
                                std::to_string(NumberOf(line, "oldestUnforwardedSeconds").value_or(0)) + " s ago)"
                          : "") +
         "; master data pulled to revision " + std::to_string(NumberOf(line, "pulledRevision").value_or(0));
}

void Status(const StatusOptions& options) {
  if (options.config.empty() == options.http.empty()) throw InputError("status: give either --config or --http");
  const nlohmann::ordered_json lines = StatusLines(options);
  const bool table = options.format == "text" || (options.format == "auto" && COsProgram::IsTerminal(stdout));
  const TableRow header{"scale", "state", "since", "last sync", "last sale", "today", "clock", "diff", "pending", "last error"};
  if (table) PrintLine(header.Line());
  for (const nlohmann::ordered_json& line : lines)
    PrintLine(!table ? line.dump() : line.contains("headOffice") ? ChainText(line) : RowOf(line).Line());
}

}  // namespace

void AddStatusSubcommand(CLI::App& app) {
  auto options = std::make_shared<StatusOptions>();
  CLI::App* sub = app.add_subcommand(
      "status", "per scale: changes not acknowledged yet, reachable or not, last sync and error, sales today, clock, backup");
  sub->add_option("--config", options->config, "the store's configuration file");
  sub->add_option("--http", options->http, "read a running serve's HTTP side instead, e.g. http://127.0.0.1:8027");
  sub->add_option("--format", options->format, "json (JSON lines), text (a table), auto (default: the table on a terminal)")
      ->check(CLI::IsMember({"auto", "json", "text"}));
  sub->callback([options] { Status(*options); });
}

}  // namespace n27
