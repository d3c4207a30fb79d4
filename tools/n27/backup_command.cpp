// n27 backup: the scale's backup memory into a file of the task's Output folder.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>

#include <nlohmann/json.hpp>

#include "driver/cancel.h"
#include "n27/cli.h"
#include "n27/exchange_flows.h"
#include "driver/input_files.h"
#include "driver/scale_session.h"
#include "n27/subcommands.h"

namespace n27 {
namespace {

struct BackupOptions {
  ScaleOptions scale;
  std::string task;
  std::string deviceId;
};

void RemoveTaskFiles(std::initializer_list<std::string> paths) {
  for (const std::string& path : paths) {
    std::error_code error;
    std::filesystem::remove(path, error);
    if (error) throw InputError("cannot remove " + path + ": " + error.message());
  }
}

void Backup(const BackupOptions& options) {
  // The device ID names the backup file, which n27 removes before the backup.
  if (!options.deviceId.empty()) RequirePlainName("--device", options.deviceId);
  TableCommand command(vxhost::kTableMemory);
  ScaleTask run(options.scale, *command, options.task, options.deviceId);
  const BackupMade backup = BackUpMemory(*run, Progress::Shown);
  const nlohmann::ordered_json summary = {
      {"summary",
       {{"op", "backup"}, {"file", PathText(backup.file)}, {"bytes", backup.bytes}, {"blocks", backup.bytes / vxhost::kMemoryBlockSize},
        {"result", PathText(backup.resultFile)}}}};
  PrintLine(summary.dump());
}

}  // namespace

BackupMade BackUpMemory(HostTask& task, Progress progress) {
  const char* deviceId = task.Scale().DeviceID();
  const std::string backupFile = task.OutputPath(deviceId == nullptr ? "Scale.Bram" : std::string(deviceId) + ".Bram");
  const std::string resultFile = task.OutputPath(vxhost::kMemoryFile);
  // The command appends every block to the backup file, so each backup starts from none: a
  // file left by an earlier backup would be continued, and a result left would name it.
  RemoveTaskFiles({backupFile, resultFile});
  CancelScope::RemoveOnAbort(PathText(std::filesystem::absolute(backupFile)));
  std::optional<ProgressDisplay> display;
  if (progress == Progress::Shown) display.emplace("backup");
  uintmax_t blocks = 0;
  task.OnEvent([&](const _SCBEventData& event) {
    if (event.nEventType == ECallbackType_Progress) ++blocks;
    if (display) display->Show(event);
  });
  const int result = task.Run(vxhost::kRead, EControl_Read, vxhost::kMemoryFile);
  CancelScope::RemoveOnAbort("");
  if (result < 0) RemoveTaskFiles({backupFile, resultFile});
  RequireSuccess(result, task, "backup",
                 std::to_string(blocks) + " blocks received; the partial backup file was removed and no task result written");
  // A scale whose memory ends at once gives no block, and the command then writes no file.
  if (!std::filesystem::exists(backupFile)) std::ofstream(backupFile, std::ios::binary).close();
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(backupFile, error);
  if (error) throw InputError("backup: cannot read the backup file " + backupFile + ": " + error.message());
  return {std::filesystem::current_path() / backupFile, std::filesystem::current_path() / resultFile, size};
}

void AddBackupSubcommand(CLI::App& app) {
  auto options = std::make_shared<BackupOptions>();
  CLI::App* backup = app.add_subcommand("backup", "copy the scale's backup memory into Data/<task>/Output/<device>.Bram");
  options->scale.AddTo(*backup);
  backup->add_option("--task", options->task, "task folder name")->required();
  backup->add_option("--device", options->deviceId, "the scale's device ID, which names the backup file (default: Scale)");
  backup->callback([options] { Backup(*options); });
}

}  // namespace n27
