// n27 explain: one record of a table, or one real-time packet, as an annotated dump.
#include <cstdio>
#include <string>

#include "n27/cli.h"
#include "driver/explain.h"
#include "driver/hex.h"
#include "driver/names.h"
#include "n27/subcommands.h"

namespace n27 {
namespace {

// Holds the parsed command line; Explain passes the inner ExplainOptions on to the chosen decoder.
struct ExplainCommandOptions {
  ExplainOptions explain;
  bool packet = false;
  std::string hex;
  std::string format = "json";
};

// Checks the choice of input first, then parses the hex and has it decoded as a packet or a
// record. Both decoders return the same kind of lines, so the output code below serves either one.
void Explain(const ExplainCommandOptions& options) {
  // The comparison is true when both or neither are given: with --packet and a table it is true ==
  // true, with neither it is false == false. Exactly one of them passes.
  if (options.packet == !options.explain.table.empty())
    throw InputError("explain: give either --packet or --table NAME");
  const std::vector<uint8_t> bytes = ParseHex(options.hex, "HEX");
  const ExplainLines lines =
      options.packet ? ExplainPacket(options.explain, bytes) : ExplainRecord(options.explain, bytes);
  if (options.format == "text") {
    const std::string text = ExplainText(lines);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return;
  }
  // The replace handler writes a substitute character for bytes that are not valid UTF-8, where
  // the default handler would throw in the middle of the output.
  for (const nlohmann::ordered_json& line : lines)
    PrintLine(line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace

void AddExplainSubcommand(CLI::App& app) {
  // Shared with the callback, because the options are bound by reference here and read when the
  // command line is parsed, after this function has returned.
  auto options = std::make_shared<ExplainCommandOptions>();
  CLI::App* command = app.add_subcommand(
      "explain", "a table record or a real-time packet (hex) field by field: offset, width, name, raw bytes and the "
                 "value the plug-in reads, one JSON line each");
  command->add_option("HEX", options->hex, "the record's or the packet's bytes in hex")->required();
  command->add_flag("--packet", options->packet, "HEX is a real-time packet: header, record, trailer, then the reply");
  command->add_option("--table", options->explain.table, "HEX is a record of this table");
  command->add_flag("--item-record", options->explain.specialPriceItem,
                    "with --table SpecialPrice: the special price item record (table 224) instead of the campaign record");
  AddEditionOption(*command, options->explain.edition);
  command->add_option("--scale", options->explain.scale, "the scale object in its JSON form");
  command->add_option("--ip", options->explain.ip, "the sender text stored as IPPoint (default 127.0.0.1)");
  command->add_flag("--show-secrets", options->explain.showSecrets, "print passwords (masked by default)");
  // Other values are rejected while parsing, which is why Explain can treat whatever is not "text"
  // as JSON.
  command->add_option("--format", options->format, "json (default): one field a line; text: an aligned table")
      ->check(CLI::IsMember({"json", "text"}));
  options->explain.host.AddTo(*command);
  command->callback([options] { Explain(*options); });
}

}  // namespace n27
