// n27: the stand-in host program. Every subcommand and every part of `n27 demo` is listed
// here, in the order --help shows them and the demo runs them.
#include <string>
#include <vector>

#include "n27/cli.h"
#include "n27/subcommands.h"
#include "vxhost/os.h"

namespace {

// `demo` follows them; Main adds it.
constexpr n27::SubcommandSetup kSubcommands[] = {
    n27::AddBackupSubcommand,
    n27::AddCheckSubcommand,
    n27::AddClockSubcommand,
    n27::AddCommSubcommand,
    n27::AddCommandsSubcommand,
    n27::AddCompareSubcommand,
    n27::AddConfigSubcommand,
    n27::AddDecodeSubcommand,
    n27::AddDecodeRecordsSubcommand,
    n27::AddDefaultSubcommand,
    n27::AddEncodeSubcommand,
    n27::AddExplainSubcommand,
    n27::AddFieldsSubcommand,
    n27::AddHqSubcommand,
    n27::AddImportSubcommand,
    n27::AddListenSubcommand,
    n27::AddPasswordsSubcommand,
    n27::AddRemoveSubcommand,
    n27::AddReportSubcommand,
    n27::AddRestoreSubcommand,
    n27::AddScaleSimSubcommand,
    n27::AddServeSubcommand,
    n27::AddStatusSubcommand,
    n27::AddTicketsSubcommand,
    n27::AddTransferSubcommand,
};

constexpr n27::DemoStep kDemoSteps[] = {
    {"table commands (GenerateCommandList)", n27::DemoCommandList},
    {"sample master data to the scale and back", n27::DemoMasterData},
    {"scale clock set and read back, passwords deleted", n27::DemoClockAndPasswords},
    {"scale memory backed up, restored and read back", n27::DemoBackupAndRestore},
    {"real-time sales pushed to the intake service", n27::DemoRealTime},
    {"a store of three scales kept in step by the store service", n27::DemoStoreService},
};

}  // namespace

// The arguments as UTF-8 whatever the platform's own form, so that a path with any letters
// reaches the subcommands as it was typed.
int main(int argc, char** argv) {
  std::vector<std::string> arguments = COsProgram::Arguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  return n27::Main(static_cast<int>(arguments.size()), pointers.data(), kSubcommands, kDemoSteps);
}
