// n27 decode-records: scale records (hex, one a line) into host objects, as the host reads a table.
#include <memory>
#include <sstream>

#include "n27/cli.h"
#include "n27/input.h"
#include "n27/subcommands.h"
#include "n27/tables.h"

namespace n27 {
namespace {

struct NumberedRecord {
  size_t line;
  std::vector<uint8_t> bytes;
};

// Every record of the input, checked before any is decoded; blank lines are skipped.
std::vector<NumberedRecord> ReadRecords(const std::string& input) {
  std::istringstream lines(ReadInput(input));
  std::vector<NumberedRecord> records;
  std::string text;
  for (size_t line = 1; std::getline(lines, text); ++line) {
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    records.push_back({line, ParseHex(text, InputName(input) + " line " + std::to_string(line))});
  }
  return records;
}

void DecodeRecords(const TableOptions& options) {
  TableRun run(options);
  for (const NumberedRecord& record : ReadRecords(options.input)) run.table().decodeRecord(run, record.bytes, record.line);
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
