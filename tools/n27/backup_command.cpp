// n27 backup: the scale's backup memory into a file of the task's Output folder.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>

#include <nlohmann/json.hpp>

#include "driver/cancel.h"
#include "n27/cli.h"
#include "driver/input.h"
#include "driver/scale_session.h"
#include "n27/subcommands.h"

namespace n27 {
namespace {

constexpr const char* kResultFile = "Bram.xml";
constexpr uintmax_t kBlockSize = 512;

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
  TableCommand command("Bram");
  ScaleTask run(options.scale, *command, options.task, options.deviceId);
  HostTask& task = *run;
  const std::string backupFile = task.OutputPath(options.deviceId.empty() ? "Scale.Bram" : options.deviceId + ".Bram");
  const std::string resultFile = task.OutputPath(kResultFile);
  // The command appends every block to the backup file, so each backup starts from none: a
  // file left by an earlier backup would be continued, and a result left would name it.
  RemoveTaskFiles({backupFile, resultFile});
  CancelScope::RemoveOnAbort(PathText(std::filesystem::absolute(backupFile)));
  ProgressDisplay progress("backup");
  uintmax_t blocks = 0;
  task.OnEvent([&](const _SCBEventData& event) {
    if (event.nEventType == ECallbackType_Progress) ++blocks;
    progress.Show(event);
  });
  const int result = task.Run(vxhost::kRead, EControl_Read, kResultFile);
  CancelScope::RemoveOnAbort("");
  if (result < 0) RemoveTaskFiles({backupFile, resultFile});
  RequireSuccess(result, task, "backup",
                 std::to_string(blocks) + " blocks received; the partial backup file was removed and no task result written");
  // A scale whose memory ends at once gives no block, and the command then writes no file.
  if (!std::filesystem::exists(backupFile)) std::ofstream(backupFile, std::ios::binary).close();
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(backupFile, error);
  if (error) throw InputError("backup: cannot read the backup file " + backupFile + ": " + error.message());
  const nlohmann::ordered_json summary = {
      {"summary",
       {{"op", "backup"}, {"file", PathText(std::filesystem::current_path() / backupFile)}, {"bytes", size}, {"blocks", size / kBlockSize},
        {"result", PathText(std::filesystem::current_path() / resultFile)}}}};
  PrintLine(summary.dump());
}

}  // namespace

void AddBackupSubcommand(CLI::App& app) {
  auto options = std::make_shared<BackupOptions>();
  CLI::App* backup = app.add_subcommand("backup", "copy the scale's backup memory into Data/<task>/Output/<device>.Bram");
  options->scale.AddTo(*backup);
  backup->add_option("--task", options->task, "task folder name")->required();
  backup->add_option("--device", options->deviceId, "the scale's device ID, which names the backup file (default: Scale)");
  backup->callback([options] { Backup(*options); });
}

}  // namespace n27
