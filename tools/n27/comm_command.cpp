// n27 comm: which scale and store raw packets come from, as "CommunicationData" answers: the
// packets of a file or stdin, one a line as `decode` reads them, or one given with --hex.
#include <string>

#include "n27/cli.h"
#include "driver/hex.h"
#include "driver/names.h"
#include "driver/realtime_host.h"
#include "n27/subcommands.h"

namespace n27 {
namespace {

struct CommOptions {
  std::string file = "-";
  std::string hex;
  std::string edition;
  HostOptions host;
};

void Identify(const CommOptions& options) {
  options.host.Apply();
  std::vector<std::vector<uint8_t>> packets;
  if (!options.hex.empty()) packets.push_back(ParseHex(options.hex, "--hex"));
  else
    for (PacketLine& packet : ReadPackets(options.file)) packets.push_back(std::move(packet.bytes));
  Plugin plugin(Plugin::DefaultPath());
  RealTimeHost host(plugin, options.edition);
  for (const std::vector<uint8_t>& bytes : packets) PrintLine(RealTimeHost::IdentityJson(host.Identify(bytes)).dump());
}

}  // namespace

void AddCommSubcommand(CLI::App& app) {
  auto options = std::make_shared<CommOptions>();
  CLI::App* command = app.add_subcommand("comm", "name the scale and store raw packets come from, one JSON line each");
  command->add_option("file", options->file, "packet file (hex, one a line); - or none reads stdin");
  command->add_option("--hex", options->hex, "one packet's bytes as hex, instead of a file");
  AddEditionOption(*command, options->edition);
  options->host.AddTo(*command);
  command->callback([options] { Identify(*options); });
}

}  // namespace n27
