// n27 compare: a scale's tables read back and held against the store's master data. stdout:
// a line per object that differs (missing on the scale, extra on it, or different with its
// fields), then a line per table with the counts; exit 1 when anything differs.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "n27/cli.h"
#include "n27/subcommands.h"
#include "service/scale_compare.h"

namespace n27 {
namespace {

struct CompareOptions {
  std::string config;
  std::string scale;
  std::string table;
};

void Compare(const CompareOptions& options) {
  const StoreConfig config = ReadStoreConfig(options.config);
  const ScaleEntry* scale = &FindScale(config, options.scale);
  const MasterStore store(config.store.database);
  const std::vector<TableComparison> tables =
      CompareScale(*scale, store, options.table.empty() ? std::nullopt : std::optional<std::string>(options.table));
  bool differs = false;
  for (const TableComparison& table : tables) {
    for (const ObjectDifference& difference : table.differences) {
      nlohmann::ordered_json line{{"scale", scale->name}, {"table", table.table}, {"state", difference.state}, {"object", difference.object}};
      if (!difference.fields.empty()) line["fields"] = difference.fields;
      PrintLine(line.dump());
    }
    nlohmann::ordered_json summary{{"scale", scale->name}};
    summary.update(table.Json());
    PrintLine(summary.dump());
    differs = differs || !table.differences.empty();
  }
  if (differs) throw ExitStatus{1};
}

}  // namespace

void AddCompareSubcommand(CLI::App& app) {
  auto options = std::make_shared<CompareOptions>();
  CLI::App* sub = app.add_subcommand("compare", "read a scale's tables back and compare them with the store's master data");
  sub->add_option("--config", options->config, "the store's configuration file")->required();
  sub->add_option("--scale", options->scale, "the scale's name in the configuration")->required();
  sub->add_option("--table", options->table, "only this table (default: every table the scale takes)");
  sub->callback([options] { Compare(*options); });
}

}  // namespace n27
