// n27 comm: which scale and store a raw packet comes from, as "CommunicationData" answers.
#include <cstdio>
#include <string>

#include "n27/cli.h"
#include "n27/input.h"
#include "n27/realtime_host.h"
#include "n27/subcommands.h"

namespace n27 {
namespace {

struct CommOptions {
  std::string hex;
  std::string edition;
  HostOptions host;
};

void Identify(const CommOptions& options) {
  options.host.Apply();
  const std::vector<uint8_t> bytes = ParseHex(options.hex, "HEX");
  Plugin plugin(Plugin::DefaultPath());
  RealTimeHost host(plugin, options.edition);
  std::printf("%s\n", RealTimeHost::IdentityJson(host.Identify(bytes)).dump().c_str());
}

}  // namespace

void AddCommSubcommand(CLI::App& app) {
  auto options = std::make_shared<CommOptions>();
  CLI::App* command = app.add_subcommand("comm", "name the scale and store a raw packet comes from");
  command->add_option("HEX", options->hex, "the received bytes as hex")->required();
  command->add_option("--edition", options->edition, "edition name: Norvale, Brisken (default: standard)");
  options->host.AddTo(*command);
  command->callback([options] { Identify(*options); });
}

}  // namespace n27
