// n27 restore: a backup file written back into the scale's memory.
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "n27/cli.h"
#include "n27/configured_scale.h"
#include "n27/exchange_flows.h"
#include "driver/input_files.h"
#include "driver/memory_image.h"
#include "driver/scale_session.h"
#include "n27/subcommands.h"
#include "vxhost/objects/core.h"

namespace n27 {
namespace {

struct RestoreOptions {
  ScaleOptions scale;
  ConfiguredScale configured;
  std::string file;
  std::string task = kRestoreTask;
};

void Restore(const RestoreOptions& options) {
  // The file is named from where the user stands, before the working folder changes.
  const std::filesystem::path file = std::filesystem::absolute(FilePath(options.file));
  const uint64_t size = MemoryImageSize(PathText(file), "--file");
  const ScaleTarget target = options.configured.Resolve(options.scale);
  TargetTask run(target, vxhost::kTableMemory, options.task);
  RestoreMemory(*run, file, Progress::Shown);
  const nlohmann::ordered_json summary = {
      {"summary", {{"op", "restore"}, {"file", PathText(file)}, {"bytes", size}, {"blocks", (size + vxhost::kMemoryBlockSize - 1) / vxhost::kMemoryBlockSize}}}};
  PrintLine(summary.dump());
}

}  // namespace

void RestoreMemory(HostTask& task, const std::filesystem::path& backupFile, Progress progress) {
  CVXObjectDatas input;
  auto* entry = new CVXObjectBram();
  entry->DataFile(PathText(backupFile).c_str());
  input.Data()->push_back(entry);
  const std::string inputFile = task.InputPath(vxhost::kMemoryFile);
  if (!input.SerializeToFile(inputFile.c_str()))
    throw InputError("cannot write the task input " + inputFile + ": " + (input.ErrorMsg() ? input.ErrorMsg() : ""));
  std::optional<ProgressDisplay> display;
  if (progress == Progress::Shown) display.emplace("restore");
  int percent = 0;
  task.OnEvent([&](const _SCBEventData& event) {
    if (event.nEventType == ECallbackType_Progress) percent = event.nPercent;
    if (display) display->Show(event);
  });
  const int result = task.Run(vxhost::kWrite, EControl_Write, vxhost::kMemoryFile);
  // The task input only names the file for this restore; a failed one leaves nothing behind.
  if (result < 0) {
    std::error_code ignored;
    std::filesystem::remove(FilePath(inputFile), ignored);
  }
  RequireSuccess(result, task, "restore",
                 std::to_string(percent) + " % of the file sent; the restore did not end, so the scale's memory may not hold the file");
}

void AddRestoreSubcommand(CLI::App& app) {
  auto restoreOptions = std::make_shared<RestoreOptions>();
  CLI::App* restore = app.add_subcommand("restore", "write a backup file back into the scale's memory");
  restoreOptions->scale.AddTo(*restore);
  restoreOptions->configured.AddTo(*restore);
  restore->add_option("--file", restoreOptions->file, "the backup file")->required();
  restore->add_option("--task", restoreOptions->task, "task folder name (default: restore)");
  restore->callback([restoreOptions] { Restore(*restoreOptions); });
}

}  // namespace n27
