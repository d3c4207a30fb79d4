// Demo part: the edition's table commands as a short table.
#include <cstdio>

#include "n27/cli.h"
#include "n27/subcommands.h"
#include "n27/tables.h"

namespace n27 {

// Lists the commands the plug-in generates for this edition, using what each command reports about
// itself. The table goes to stderr.
void DemoCommandList(const DemoContext& context) {
  Plugin plugin(Plugin::DefaultPath());
  ExecutorHandle executor(plugin, plugin.LoadTD(EditionArgument(context.edition)));
  std::fprintf(stderr, "  %-18s %6s %12s %12s\n", "table", "code", "record size", "per package");
  for (const CVXCommandExecutor* command : GenerateCommandList(*executor.get())) {
    // UINT32_MAX marks a command without a fixed record count, so the column shows the byte limit
    // instead of 4294967295.
    const uint32_t most = command->MaxRecordsPerPackage();
    const std::string perPackage = most == UINT32_MAX ? "(1460 bytes)" : std::to_string(most);
    std::fprintf(stderr, "  %-18s %6d %12u %12s\n", command->TableName(), command->CommandNo(), command->RecordSize(), perPackage.c_str());
  }
}

}  // namespace n27
