// The n27 command line: the options every subcommand shares and the program's entry point.
#pragma once

#include <span>
#include <stdexcept>
#include <string>

#include <CLI/CLI.hpp>

namespace n27 {

// A refusal of the user's input: printed as one line naming what and where, exit 2.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The scale or the network failed: printed as one line, exit 3.
class ScaleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The user cancelled (Ctrl-C, SIGTERM): printed as one line saying what was done, exit 130.
class Cancelled : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Thrown by a subcommand that has written all its output and ends with a status other than
// 0 (1: done with refusals, 3: the scale or the network failed, 130: cancelled); nothing
// more is printed.
struct ExitStatus {
  int status;
};

// Options every subcommand shares.
struct GlobalOptions {
  std::string plugin;  // path of the plug-in; empty: next to the n27 program
  bool verbose = false;
  bool quiet = false;  // nothing on stderr but errors
};
GlobalOptions& Globals();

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

// One result line on stdout (a JSON object), flushed.
void PrintLine(const std::string& text);

// Prose, progress and warnings for the person at the terminal: one line on stderr, unless
// --quiet.
void Note(const std::string& line);

// Parses the command line and runs the subcommand it names: those given, then `demo`,
// which runs the demo steps in the order given. Returns the exit status.
int Main(int argc, char** argv, std::span<const SubcommandSetup> subcommands, std::span<const DemoStep> demoSteps);

}  // namespace n27
