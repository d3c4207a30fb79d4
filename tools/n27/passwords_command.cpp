// n27 passwords delete: the passwords of a JSON file deleted on the scale through the
// plug-in's password command. The passwords themselves are never shown.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "driver/cancel.h"
#include "n27/cli.h"
#include "n27/configured_scale.h"
#include "n27/exchange_flows.h"
#include "driver/input_files.h"
#include "driver/json_input.h"
#include "driver/scale_session.h"
#include "n27/subcommands.h"
#include "vxhost/object_json.h"
#include "vxhost/objects/exchange.h"
#include "vxhost/os.h"

namespace n27 {
namespace {

struct PasswordOptions {
  ScaleOptions scale;
  ConfiguredScale configured;
  std::string file;
};

// A JSON array of password objects ({"Type": 2, "Password": "1234"}).
std::unique_ptr<CVXObjectDatas> ReadPasswords(const std::string& path) {
  const nlohmann::json json = ParseJson(ReadInput(path), path);
  if (!json.is_array()) throw InputError(path + ": expected a JSON array of password objects");
  auto container = std::make_unique<CVXObjectDatas>();
  for (size_t i = 0; i < json.size(); ++i) {
    auto password = std::make_unique<CVXObjectPassword>();
    std::string error;
    if (!vxjson::FromJson(json[i], *password, &error)) throw InputError(path + ": entry " + std::to_string(i) + ": " + error);
    container->Data()->push_back(password.release());
  }
  return container;
}

void Delete(const PasswordOptions& options) {
  const std::unique_ptr<CVXObjectDatas> passwords = ReadPasswords(options.file);
  const ScaleTarget target = options.configured.Resolve(options.scale);
  TargetTask run(target, vxhost::kTablePassword, kPasswordsTask);
  const PasswordsDeleted result = DeletePasswords(*run, run.command(), *passwords, Progress::Shown);
  const nlohmann::ordered_json summary = {
      {"summary", {{"op", "passwords delete"}, {"passwords", result.total}, {"deleted", result.deleted}, {"failed", result.failed}}}};
  PrintLine(summary.dump());
  // An entry the scale has no password table for was not deleted.
  if (result.failed > 0) throw ExitStatus{1};
}

}  // namespace

PasswordsDeleted DeletePasswords(HostTask& task, CVXCommandExecutor& passwordCommand, CVXObjectDatas& passwords, Progress progress) {
  // The input holds the passwords in the clear: its owner's alone, and never left behind,
  // not even by a run that was killed before it could remove it (that one is gone now).
  const std::string input = task.InputPath(vxhost::kPasswordFile);
  COsFile::Delete(input.c_str());
  CancelScope::RemoveOnAbort(PathText(std::filesystem::absolute(FilePath(input))));
  if (!passwords.SerializeToOwnerOnlyFile(input.c_str())) {
    COsFile::Delete(input.c_str());
    throw InputError("cannot write the task input " + input);
  }
  std::optional<ProgressDisplay> display;
  if (progress == Progress::Shown) display.emplace("passwords delete");
  task.OnEvent([&](const _SCBEventData& event) {
    if (display) display->Show(event);
  });
  const int result = task.Run(vxhost::kDelete, EControl_Key, vxhost::kPasswordFile);
  std::remove(input.c_str());
  CancelScope::RemoveOnAbort("");
  const PasswordsDeleted deleted = {passwordCommand.Total(), passwordCommand.Succeeded(), passwordCommand.Failed()};
  RequireSuccess(result, task, "passwords delete",
                 std::to_string(deleted.deleted) + " of " + std::to_string(deleted.total) + " passwords deleted, the others not");
  return deleted;
}

void AddPasswordsSubcommand(CLI::App& app) {
  CLI::App* passwords = app.add_subcommand("passwords", "the scale's passwords");
  passwords->require_subcommand(1);
  auto options = std::make_shared<PasswordOptions>();
  CLI::App* remove = passwords->add_subcommand("delete", "delete the passwords of a JSON file on the scale");
  options->scale.AddTo(*remove);
  options->configured.AddTo(*remove);
  remove->add_option("--file", options->file, "JSON array of password objects, e.g. [{\"Type\": 5, \"Password\": \"1234\"}]")->required();
  remove->callback([options] { Delete(*options); });
}

}  // namespace n27
