// n27 import and n27 remove: master data into the store's database and out of it, each in one
// transaction.
#include <memory>
#include <string>
#include <vector>

#include "n27/cli.h"
#include "n27/subcommands.h"
#include "service/master_import.h"
#include "service/master_store.h"
#include "service/store_config.h"

namespace n27 {
namespace {

struct ImportCommand {
  std::string config;
  ImportRequest request;
};

}  // namespace

bool PrintImportLines(const ImportReport& report) {
  bool cut = false;
  for (const TableImportReport& table : report.tables) {
    nlohmann::ordered_json line = {{"table", table.counts.table}, {"file", table.file}, {"objects", table.objects}};
    if (report.written)
      line.update({{"added", table.counts.added}, {"changed", table.counts.changed}, {"unchanged", table.counts.unchanged},
                   {"removed", table.counts.removed}});
    line.update({{"cut", table.cut}, {"written", report.written}});
    PrintLine(line.dump());
    cut = cut || table.cut > 0;
  }
  return cut;
}

namespace {

void Import(const ImportCommand& command) {
  const StoreConfig config = ReadStoreConfig(command.config);
  const ImportReport report = ImportMasterData(config, command.request);
  const bool cut = PrintImportLines(report);
  if (report.written) PrintLine(nlohmann::ordered_json{{"summary", "import"}, {"revision", report.revision}}.dump());
  else Note("n27 import: nothing written: --strict and a scale would cut objects");
  if (cut) throw ExitStatus{1};
}

struct RemoveCommand {
  std::string config;
  std::string table;
  std::vector<std::string> keys;
};

void Remove(const RemoveCommand& command) {
  const StoreConfig config = ReadStoreConfig(command.config);
  std::vector<std::string> keys;
  for (const std::string& key : command.keys) keys.push_back(NormalKey(key));
  MasterStore store(config.store.database);
  const std::vector<std::string> missing = store.Remove(command.table, keys);
  PrintLine(nlohmann::ordered_json{{"table", command.table},
                                   {"removed", keys.size() - missing.size()},
                                   {"missing", missing},
                                   {"revision", store.LastRevision()}}
                .dump());
  if (!missing.empty()) throw ExitStatus{1};
}

}  // namespace

void AddImportSubcommand(CLI::App& app) {
  auto command = std::make_shared<ImportCommand>();
  CLI::App* sub = app.add_subcommand("import", "master data (JSON arrays of host objects) into the store's database, in one transaction");
  sub->add_option("--config", command->config, "the store's configuration file")->required();
  sub->add_option("--table", command->request.table, "the table of FILE (default: from its name)");
  sub->add_option("FILE", command->request.input, "a JSON array of a table's objects, or a folder of one such file a table")->required();
  sub->add_flag("--replace", command->request.replace, "remove the stored objects of each table imported that the import does not hold");
  sub->add_flag("--strict", command->request.strict, "write nothing when a scale would cut an object (exit 1)");
  sub->callback([command] { Import(*command); });
}

void AddRemoveSubcommand(CLI::App& app) {
  auto command = std::make_shared<RemoveCommand>();
  CLI::App* sub = app.add_subcommand("remove", "remove objects from the store's master data by their keys, in one transaction");
  sub->add_option("--config", command->config, "the store's configuration file")->required();
  sub->add_option("--table", command->table, "the table")->required();
  sub->add_option("KEY", command->keys, "keys as the store holds them (n27 import's key hex, FIELD=N or #N)")->required();
  sub->callback([command] { Remove(*command); });
}

}  // namespace n27
