// The n27 command line: each subcommand registers itself from its own source file.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#include <CLI/CLI.hpp>

namespace n27 {

// A refusal of the user's input: printed as one line naming what and where, exit 2.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Options every subcommand shares.
struct GlobalOptions {
  std::string plugin;  // path of the plug-in; empty: next to the n27 program
  bool verbose = false;
};
GlobalOptions& Globals();

// Adds a subcommand to app; called once per subcommand at start-up.
using SubcommandSetup = std::function<void(CLI::App& app)>;
bool RegisterSubcommand(const char* name, SubcommandSetup setup);

// One part of `n27 demo`; parts run in ascending order. Each part prints what it does and
// throws on failure.
struct DemoContext {
  std::string edition;  // empty: the standard edition
  std::string samples;  // folder of the sample data
};
using DemoStep = std::function<void(const DemoContext& context)>;
bool RegisterDemoStep(int order, const char* name, DemoStep step);

int Main(int argc, char** argv);

}  // namespace n27
