// n27 backup: the scale's backup memory into a file of the task's Output folder.
#include <memory>

#include <nlohmann/json.hpp>

#include "n27/cli.h"
#include "n27/configured_scale.h"
#include "driver/input_files.h"
#include "driver/scale_flows.h"
#include "driver/scale_session.h"
#include "n27/subcommands.h"

namespace n27 {
namespace {

struct BackupOptions {
  ScaleOptions scale;
  ConfiguredScale configured;
  std::string task;
  std::string deviceId;
};

// The target is resolved first because with --config both the address and the device ID come from
// the file. The summary line is printed only after BackUpMemory has returned, so a run that throws
// leaves no summary on stdout.
void Backup(const BackupOptions& options) {
  const ScaleTarget target = options.configured.Resolve(options.scale);
  // The device ID names the backup file, which n27 removes before the backup.
  const std::string deviceId = target.DeviceId(options.deviceId);
  // An empty ID skips the check, as leaving out --device is allowed. DeviceIdOrigin lets a refusal
  // name the option or the configuration entry that the ID came from.
  if (!deviceId.empty()) RequirePlainName(target.DeviceIdOrigin(), deviceId);
  TargetTask run(target, vxhost::kTableMemory, options.task, deviceId);
  const BackupMade backup = BackUpMemory(*run, Progress::Shown);
  const nlohmann::ordered_json summary = {
      {"summary",
       {{"op", "backup"}, {"file", PathText(backup.file)}, {"bytes", backup.bytes}, {"blocks", backup.bytes / vxhost::kMemoryBlockSize},
        {"result", PathText(backup.resultFile)}}}};
  PrintLine(summary.dump());
}

}  // namespace

void AddBackupSubcommand(CLI::App& app) {
  // Shared with the callback, which runs during parsing, after this function has returned.
  auto options = std::make_shared<BackupOptions>();
  CLI::App* backup = app.add_subcommand("backup", "copy the scale's backup memory into Data/<task>/Output/<device>.Bram");
  options->scale.AddTo(*backup);
  backup->add_option("--task", options->task, "task folder name")->required();
  CLI::Option* device =
      backup->add_option("--device", options->deviceId, "the scale's device ID, which names the backup file (default: Scale)");
  // Has to follow scale.AddTo, since it looks up --scale. Listing --device makes it an error
  // together with --config, whose scale entry supplies the ID.
  options->configured.AddTo(*backup, {device});
  backup->callback([options] { Backup(*options); });
}

}  // namespace n27
