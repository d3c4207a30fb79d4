// n27 passwords delete: the passwords of a JSON file deleted on the scale through the
// plug-in's password command. The passwords themselves are never shown.
#include <cstdio>
#include <memory>

#include <nlohmann/json.hpp>

#include "n27/cli.h"
#include "n27/input.h"
#include "n27/scale_session.h"
#include "n27/subcommands.h"
#include "vxhost/object_json.h"
#include "vxhost/objects/exchange.h"

namespace n27 {
namespace {

constexpr const char* kInputFile = "Password.xml";
constexpr const char* kTask = "passwords";

struct PasswordOptions {
  ScaleOptions scale;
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
  options.scale.Apply();
  const std::unique_ptr<CVXObjectDatas> passwords = ReadPasswords(options.file);
  TableCommand command("Password");
  WorkingFolder work(options.scale.work);
  HostTask task(*command, kTask, ParseScaleAddress(options.scale.scale));
  // The task input holds the passwords only as long as the delete runs.
  const std::string input = task.InputPath(kInputFile);
  if (!passwords->SerializeToFile(input.c_str())) throw InputError("cannot write the task input " + input);
  ProgressDisplay progress("passwords delete");
  task.OnEvent([&](const _SCBEventData& event) { progress.Show(event); });
  const int result = task.Run(vxhost::kDelete, EControl_Key, kInputFile);
  std::remove(input.c_str());
  RequireSuccess(result, task, "passwords delete");
  std::printf("%d of %d passwords deleted, %d of a type the scale lacks\n", (*command).Succeeded(), (*command).Total(),
              (*command).Failed());
}

}  // namespace

void AddPasswordsSubcommand(CLI::App& app) {
  CLI::App* passwords = app.add_subcommand("passwords", "the scale's passwords");
  passwords->require_subcommand(1);
  auto options = std::make_shared<PasswordOptions>();
  CLI::App* remove = passwords->add_subcommand("delete", "delete the passwords of a JSON file on the scale");
  options->scale.AddTo(*remove);
  remove->add_option("--file", options->file, "JSON array of password objects, e.g. [{\"Type\": 5, \"Password\": \"1234\"}]")->required();
  remove->callback([options] { Delete(*options); });
}

}  // namespace n27
