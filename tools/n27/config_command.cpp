// n27 config check: reads the store's configuration and says what it read, without starting
// anything.
#include <memory>
#include <string>

#include "n27/cli.h"
#include "n27/subcommands.h"
#include "service/store_config.h"

namespace n27 {

void AddConfigSubcommand(CLI::App& app) {
  CLI::App* config = app.add_subcommand("config", "the store's configuration (TOML)");
  config->require_subcommand(1);
  auto path = std::make_shared<std::string>();
  CLI::App* check = config->add_subcommand("check", "validate the configuration and print what it holds: the store, its scales and their tables");
  check->add_option("--config", *path, "the store's configuration file")->required();
  check->callback([path] { PrintLine(ReadStoreConfig(*path).Json().dump()); });
}

}  // namespace n27
