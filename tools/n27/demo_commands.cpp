// Demo part: the edition's table commands, as "GenerateCommandList" gives them.
#include <cstdio>
#include <vector>

#include "n27/cli.h"
#include "n27/plugin.h"
#include "vxhost/executor.h"

namespace n27 {
namespace {

void ListCommands(const DemoContext& context) {
  Plugin plugin(Plugin::DefaultPath());
  ExecutorHandle executor(plugin, plugin.LoadTD(context.edition.empty() ? nullptr : context.edition.c_str()));
  _SCBCommonData data;
  data.szCallbackName = "GenerateCommandList";
  _SCBCommonOutData* out = nullptr;
  executor->ExecuteCommonData(&data, &out);
  if (out == nullptr || !out->bHandled) throw InputError("the transfer-data executor did not answer GenerateCommandList");
  const auto* commands = static_cast<std::vector<CVXCommandExecutor*>*>(out->pOutParam);
  std::printf("%s: %zu table commands\n", executor->Name(), commands->size());
  delete out;
}

const bool registered = RegisterDemoStep(10, "table commands", ListCommands);

}  // namespace
}  // namespace n27
