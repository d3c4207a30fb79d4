// n27 decode-records: scale records (hex, one a line) into host objects, as the host reads a table.
#include <memory>

#include "n27/cli.h"
#include "driver/hex.h"
#include "driver/input_files.h"
#include "n27/subcommands.h"
#include "driver/tables.h"

namespace n27 {
namespace {

// Each record of the input in turn; blank lines are skipped.
void DecodeRecords(const TableOptions& options) {
  const LoadedTable command(options);
  PrintedLines printed(options.showSecrets);
  TableRun run(command, printed);
  LineReader lines(options.input);
  for (std::string_view text; lines.Next(text);) {
    if (text.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    const std::vector<uint8_t> record = ParseHex(text, lines.name() + " line " + std::to_string(lines.number()));
    run.table().decodeRecord(run, record, lines.number());
  }
}

}  // namespace

void AddDecodeRecordsSubcommand(CLI::App& app) {
  auto options = std::make_shared<TableOptions>();
  CLI::App* sub = app.add_subcommand("decode-records", "convert scale records (hex, one a line) into host objects (JSON)");
  AddTableOptions(*sub, *options);
  sub->add_option("FILE", options->input, "records in hex, one a line (default: stdin)");
  sub->add_flag("--show-secrets", options->showSecrets, "print decoded passwords (masked by default)");
  sub->callback([options] { DecodeRecords(*options); });
}

}  // namespace n27
