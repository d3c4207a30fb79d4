#include "n27/cli.h"

#include <cstdio>

#include "driver/names.h"
#include "scale_sim/scale_state.h"
#include "n27/manual.h"
#include "n27/subcommands.h"
#include "n27/version_text.h"
#include "vxhost/logger.h"
#include "vxhost/os.h"

namespace n27 {
namespace {

// The command-line parser reads an empty text as 0 and a negative one as a huge unsigned
// number: every number option of every subcommand refuses those first, ahead of the range
// the option states (a transform runs before the checks).
void CheckNumberTexts(CLI::App& app) {
  for (CLI::Option* option : app.get_options()) {
    const std::string type = option->get_type_name();
    const bool isUnsigned = type.rfind("UINT", 0) == 0;
    if (!isUnsigned && type.rfind("INT", 0) != 0 && type.rfind("FLOAT", 0) != 0 && type.rfind("NUMBER", 0) != 0) continue;
    option->transform(CLI::Validator(
        [isUnsigned](std::string& text) -> std::string {
          if (text.find_first_not_of(" \t") == std::string::npos) return "an empty text is not a number";
          if (isUnsigned && text.find('-') != std::string::npos) return text + " is negative";
          return "";
        },
        ""));
  }
  for (CLI::App* subcommand : app.get_subcommands({})) CheckNumberTexts(*subcommand);
}

constexpr const char* kExitStatus =
    "Exit status: 0 everything done; 1 done, but entries refused or differences found; 2 bad input or usage;\n"
    "3 the scale or the network failed; 130 cancelled.\n"
    "Results go to stdout as JSON lines; progress, prose, warnings and errors to stderr.";

// The first argument that is not a global option names the subcommand; CLI11 would report a
// name it does not know as a missing subcommand.
void RequireKnownSubcommand(const CLI::App& app, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const CLI::Option* option = app.get_option_no_throw(argument);
    if (option != nullptr && option->get_items_expected_max() > 0) {  // its value is no subcommand
      ++i;
      continue;
    }
    if (argument.starts_with("-")) continue;
    std::vector<std::string> names;
    for (const CLI::App* subcommand : app.get_subcommands({})) names.push_back(subcommand->get_name());
    if (!MatchName(argument, names)) throw InputError(UnknownName(argument, names, "subcommand") + " (see --help)");
    return;
  }
}

}  // namespace

int Main(int argc, char** argv, std::span<const SubcommandSetup> subcommands, std::span<const DemoStep> demoSteps) {
  // Results, records and files are bytes: the same on every platform.
  COsProgram::UseBinaryStreams();
  CLI::App app{"n27: drives the VXScaleN27 scale plug-in the way the store host does"};
  // A path such as /srv/scale.json is a path on every platform, never a Windows-style option
  // (set before the subcommands, which inherit it).
  app.allow_windows_style_options(false);
  app.require_subcommand(1);
  app.footer(kExitStatus);
  app.fallthrough();  // global options may also follow the subcommand
  app.add_option("--plugin", Globals().plugin, "path of libVXScaleN27 (default: the installed plug-in, or the build's)");
  // After --plugin, whose value the version text names: options take their values in the order made.
  app.set_version_flag("--version", VersionText, "print the version, the commit, the plug-in it would load and the libraries, and exit");
  app.add_flag("--verbose", Globals().verbose, "show the plug-in's log lines on stderr");
  app.add_flag("--quiet", Globals().quiet, "print nothing on stderr but errors");
  // The plug-in's log lines reach stderr only on request; options are stored before any
  // subcommand runs, so this is in place for all of them.
  app.parse_complete_callback([] { CVXLogger::SetMaxLevel(Globals().verbose ? ELogLevel_Debug : 0); });
  for (const SubcommandSetup setup : subcommands) setup(app);
  DemoContext demo;
  CLI::App* demoCommand = app.add_subcommand("demo", "a store session against the embedded scale simulator, with the samples");
  AddEditionOption(*demoCommand, demo.edition);
  demoCommand->add_option("--samples", demo.samples, "folder of the sample data")->required();
  demoCommand->add_option("--trace", demo.trace, "write every frame to and from the scale to FILE, secrets as **");
  demoCommand->callback([&demo, demoSteps] {
    demo.verbose = Globals().verbose;
    RunDemoSession(demoSteps, demo);
  });
  // The build makes the manual pages and the bash completion from these very tables.
  app.add_option_function<std::string>("--write-manual", [&app](const std::string& folder) {
       WriteManual(app, folder);
       throw CLI::Success();
     })->group("");
  CheckNumberTexts(app);
  MatchNamesOnParse(app);
  try {
    RequireKnownSubcommand(app, argc, argv);
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help
    // A refused command line is one line, as every other refusal.
    std::fprintf(stderr, "n27: %s (see --help)\n", e.what());
    return 2;
  } catch (const ExitStatus& exit) {
    return exit.status;
  } catch (const InputError& e) {
    std::fprintf(stderr, "n27: %s\n", e.what());
    return 2;
  } catch (const SimulatorError& e) {  // a port or state folder the simulator cannot use
    std::fprintf(stderr, "n27: %s\n", e.what());
    return 2;
  } catch (const ScaleError& e) {
    std::fprintf(stderr, "n27: %s\n", e.what());
    return 3;
  } catch (const Cancelled& e) {
    std::fprintf(stderr, "n27: cancelled: %s\n", e.what());
    return 130;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "n27: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace n27
