// Demo parts of the master data: the edition's table commands, then the packages the host
// would send for the sample master data.
#include <cstdio>
#include <set>
#include <string>

#include "n27/cli.h"
#include "n27/subcommands.h"
#include "n27/tables.h"

namespace n27 {
namespace {

std::set<std::string> ListedTables(const std::string& edition) {
  Plugin plugin(Plugin::DefaultPath());
  ExecutorHandle executor(plugin, plugin.LoadTD(EditionArgument(edition)));
  std::set<std::string> tables;
  for (const CVXCommandExecutor* command : GenerateCommandList(*executor.get())) tables.insert(command->TableName());
  return tables;
}

}  // namespace

void DemoCommandList(const DemoContext& context) { PrintCommandList(context.edition); }

void DemoMasterData(const DemoContext& context) {
  const std::set<std::string> listed = ListedTables(context.edition);
  for (const TableDefinition* table : AllTables()) {
    if (table->sample.empty()) continue;
    const std::string file = context.samples + "/" + table->sample;
    if (listed.count(table->name) == 0) {
      std::printf("-- %s: this edition lists no %s command\n", table->name.c_str(), table->name.c_str());
      continue;
    }
    std::printf("-- %s from %s\n", table->name.c_str(), file.c_str());
    std::fflush(stdout);
    TableOptions options;
    options.table = table->name;
    options.edition = context.edition;
    options.control = table->sampleControl;
    options.input = file;
    Encode(options);
  }
}

}  // namespace n27
