// The n27 command line: the options every subcommand shares and the program's entry point.
#pragma once

#include <span>
#include <string>

#include <CLI/CLI.hpp>

#include "driver/errors.h"
#include "driver/output.h"

namespace n27 {

// Adds one subcommand, with its options and its callback, to the app.
using SubcommandSetup = void (*)(CLI::App& app);

// One part of `n27 demo`. Each part prints what it does and throws on failure.
class DemoSession;
struct DemoContext {
  std::string edition;  // empty: the standard edition
  std::string samples;  // folder of the sample data
  bool verbose = false;  // packages and replies in hex too
  std::string trace;     // file of every frame to and from the scale; empty: none
  DemoSession* session = nullptr;  // the scale and the findings the parts share (demo_session.h)
};
struct DemoStep {
  const char* name;
  void (*run)(const DemoContext& context);
};

// Parses the command line and runs the subcommand it names: those given, then `demo`,
// which runs the demo steps in the order given. Returns the exit status.
int Main(int argc, char** argv, std::span<const SubcommandSetup> subcommands, std::span<const DemoStep> demoSteps);

}  // namespace n27
