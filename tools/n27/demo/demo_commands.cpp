// Demo part: the edition's table commands as a short table.
#include <cstdio>

#include "n27/cli.h"
#include "n27/subcommands.h"
#include "driver/tables.h"
#include "vxhost/contract.h"

namespace n27 {

void DemoCommandList(const DemoContext& context) {
  Plugin plugin(Plugin::DefaultPath());
  ExecutorHandle executor(plugin, plugin.LoadTD(EditionArgument(context.edition)));
  char line[128];
  std::snprintf(line, sizeof line, "  %-18s %6s %12s %12s", "table", "code", "record size", "per package");
  Note(line);
  for (const CVXCommandExecutor* command : GenerateCommandList(*executor.get())) {
    const uint32_t most = command->MaxRecordsPerPackage();
    const std::string perPackage = most == UINT32_MAX ? "(" + std::to_string(vxhost::kMaxPackageData) + " bytes)" : std::to_string(most);
    std::snprintf(line, sizeof line, "  %-18s %6d %12u %12s", command->TableName(), command->CommandNo(), command->RecordSize(), perPackage.c_str());
    Note(line);
  }
}

}  // namespace n27
