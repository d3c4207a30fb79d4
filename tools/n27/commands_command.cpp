// n27 commands: the edition's table commands as "GenerateCommandList" gives them.
#include <cxxabi.h>

#include <cstdio>
#include <memory>
#include <typeinfo>

#include "n27/cli.h"
#include "driver/names.h"
#include "n27/subcommands.h"
#include "driver/tables.h"

namespace n27 {
namespace {

std::string ClassOf(const CVXCommandExecutor& command) {
  const char* mangled = typeid(command).name();
  int status = 0;
  // The demangler allocates its result with malloc, hence free as the deleter. A class Foo, for
  // example, has the type name 3Foo, which becomes Foo again.
  const std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  // If demangling fails, the raw type name is reported instead. The text is copied into the
  // returned string before the buffer is freed.
  return status == 0 && name ? name.get() : mangled;
}

nlohmann::ordered_json Describe(const CVXCommandExecutor& command) {
  nlohmann::ordered_json flags = nlohmann::ordered_json::array();
  // Flags are numbered from 1, so array element 0 holds Flag(1) and the last one Flag(kFlagCount).
  for (int n = 1; n <= CVXCommandExecutor::kFlagCount; ++n) flags.push_back(command.Flag(n));
  return {{"class", ClassOf(command)},
          {"log", command.Name()},
          {"table", command.TableName()},
          {"code", command.CommandNo()},
          {"recordSize", command.RecordSize()},
          {"maxPerPackage", command.MaxRecordsPerPackage()},
          {"flags", std::move(flags)}};
}

}  // namespace

void AddCommandsSubcommand(CLI::App& app) {
  auto edition = std::make_shared<std::string>();
  CLI::App* sub = app.add_subcommand("commands", "list the edition's table commands (GenerateCommandList), one JSON object a line");
  AddEditionOption(*sub, *edition);
  sub->callback([edition] { PrintCommandList(*edition); });
}

void PrintCommandList(const std::string& edition) {
  const char* name = EditionArgument(edition);
  Plugin plugin(Plugin::DefaultPath());
  // Declared after plugin and so destroyed before it: the executor handle must go while the
  // plug-in it came from still exists.
  ExecutorHandle executor(plugin, plugin.LoadTD(name));
  for (const CVXCommandExecutor* command : GenerateCommandList(*executor.get())) {
    const std::string line = Describe(*command).dump();
    std::printf("%s\n", line.c_str());
  }
  // Pushes out lines that stdio may still hold when stdout is a pipe or a file.
  std::fflush(stdout);
}

}  // namespace n27
