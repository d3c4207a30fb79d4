// n27 encode: host objects (a JSON array) through a table command, as the host downloads a table.
#include <memory>

#include "n27/cli.h"
#include "n27/subcommands.h"
#include "driver/tables.h"

namespace n27 {

void AddEncodeSubcommand(CLI::App& app) {
  auto options = std::make_shared<TableOptions>();
  CLI::App* sub = app.add_subcommand("encode", "convert host objects (a JSON array) into scale records and packages");
  AddTableOptions(*sub, *options);
  sub->add_option("FILE", options->input, "JSON array of the table's host objects (default: stdin)");
  sub->callback([options] { Encode(*options); });
}

void Encode(const TableOptions& options) {
  const LoadedTable command(options);
  PrintedLines lines(options.showSecrets);
  TableRun run(command, lines);
  ObjectStream objects(options, run.table().objects);
  run.table().encode(run, objects);
}

}  // namespace n27
