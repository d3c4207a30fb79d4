// n27 encode: host objects (a JSON array) through a table command, as the host downloads a table.
#include <memory>

#include "n27/cli.h"
#include "n27/input.h"
#include "n27/subcommands.h"
#include "n27/tables.h"
#include "vxhost/object_json.h"

namespace n27 {

// Converts the whole array before anything is encoded, so one bad object fails the command with no
// partial output. The index in the message counts from zero: an error in the third object reads
// "[2]".
std::vector<std::unique_ptr<CVXObject>> ReadObjects(const TableOptions& options, const ObjectKind& kind) {
  const std::string where = InputName(options.input);
  const nlohmann::json array = ParseJson(ReadInput(options.input), where);
  if (!array.is_array()) throw InputError(where + ": expected a JSON array of " + options.table + " objects");
  std::vector<std::unique_ptr<CVXObject>> objects;
  for (size_t i = 0; i < array.size(); ++i) {
    std::unique_ptr<CVXObject> object(kind.create());
    std::string error;
    if (!vxjson::FromJson(array[i], *object, &error)) throw InputError(where + ": [" + std::to_string(i) + "] " + error);
    objects.push_back(std::move(object));
  }
  return objects;
}

void AddEncodeSubcommand(CLI::App& app) {
  // The callback runs after this function has returned, so it shares ownership of the options that
  // the parser fills in.
  auto options = std::make_shared<TableOptions>();
  CLI::App* sub = app.add_subcommand("encode", "convert host objects (a JSON array) into scale records and packages");
  AddTableOptions(*sub, *options);
  sub->add_option("FILE", options->input, "JSON array of the table's host objects (default: stdin)");
  sub->callback([options] { Encode(*options); });
}

void Encode(const TableOptions& options) {
  TableRun run(options);
  const std::vector<std::unique_ptr<CVXObject>> objects = ReadObjects(options, run.table().objects);
  // These pointers are borrowed from objects, which must stay alive until encode returns. The
  // table's toHost turns each one into the pointer form its command expects.
  std::vector<void*> hostObjects;
  for (const auto& object : objects) hostObjects.push_back(run.table().objects.toHost(object.get()));
  run.table().encode(run, hostObjects);
}

}  // namespace n27
