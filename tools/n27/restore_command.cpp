// n27 restore: a backup file written back into the scale's memory.
#include <filesystem>

#include "n27/cli.h"
#include "n27/input.h"
#include "n27/scale_session.h"
#include "n27/subcommands.h"
#include "vxhost/objects/core.h"

namespace n27 {
namespace {

constexpr const char* kInputFile = "Bram.xml";

struct RestoreOptions {
  ScaleOptions scale;
  std::string file;
  std::string task = "restore";
};

void Restore(const RestoreOptions& options) {
  options.scale.Apply();
  // The file is named from where the user stands, before the working folder changes.
  const std::filesystem::path file = std::filesystem::absolute(options.file);
  MemoryImageSize(file.string(), "--file");
  TableCommand command("Bram");
  WorkingFolder work(options.scale.work);
  HostTask task(*command, options.task, ParseScaleAddress(options.scale.scale));
  CVXObjectDatas input;
  auto* entry = new CVXObjectBram();
  entry->DataFile(PathText(file).c_str());
  input.Data()->push_back(entry);
  if (!input.SerializeToFile(task.InputPath(kInputFile).c_str()))
    throw InputError("cannot write the task input " + task.InputPath(kInputFile) + ": " + (input.ErrorMsg() ? input.ErrorMsg() : ""));
  ProgressDisplay progress("restore");
  task.OnEvent([&](const _SCBEventData& event) { progress.Show(event); });
  RequireSuccess(task.Run(vxhost::kWrite, EControl_Write, kInputFile), task, "restore");
}

}  // namespace

void AddRestoreSubcommand(CLI::App& app) {
  auto restoreOptions = std::make_shared<RestoreOptions>();
  CLI::App* restore = app.add_subcommand("restore", "write a backup file back into the scale's memory");
  restoreOptions->scale.AddTo(*restore);
  restore->add_option("--file", restoreOptions->file, "the backup file")->required();
  restore->add_option("--task", restoreOptions->task, "task folder name (default: restore)");
  restore->callback([restoreOptions] { Restore(*restoreOptions); });
}

}  // namespace n27
