// n27 backup: the scale's backup memory into a file of the task's Output folder.
#include <cstdio>
#include <filesystem>

#include "n27/cli.h"
#include "n27/input.h"
#include "n27/scale_session.h"
#include "n27/subcommands.h"

namespace n27 {
namespace {

constexpr const char* kResultFile = "Bram.xml";

struct BackupOptions {
  ScaleOptions scale;
  std::string task;
  std::string deviceId;
};

void Backup(const BackupOptions& options) {
  options.scale.Apply();
  TableCommand command("Bram");
  WorkingFolder work(options.scale.work);
  HostTask task(*command, options.task, ParseScaleAddress(options.scale.scale), options.deviceId);
  ProgressDisplay progress("backup");
  task.OnEvent([&](const _SCBEventData& event) { progress.Show(event); });
  RequireSuccess(task.Run(vxhost::kRead, EControl_Read, kResultFile), task, "backup");
  const std::string name = options.deviceId.empty() ? "Scale.Bram" : options.deviceId + ".Bram";
  std::printf("backup file: %s\ntask result: %s\n", PathText(std::filesystem::current_path() / task.OutputPath(name)).c_str(),
              PathText(std::filesystem::current_path() / task.OutputPath(kResultFile)).c_str());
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
