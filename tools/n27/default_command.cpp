// n27 default: the default record a table command makes for a control value.
#include <memory>

#include "n27/cli.h"
#include "n27/subcommands.h"
#include "driver/tables.h"

namespace n27 {

void AddDefaultSubcommand(CLI::App& app) {
  auto options = std::make_shared<TableOptions>();
  CLI::App* sub = app.add_subcommand("default", "print the table's default record (ConvertLegacyDefaultDataToScaleData)");
  AddTableOptions(*sub, *options);
  sub->get_option("--control")->required();
  sub->callback([options] {
    const LoadedTable command(*options);
    PrintedLines lines(options->showSecrets);
    TableRun run(command, lines);
    run.table().defaultRecord(run);
  });
}

}  // namespace n27
