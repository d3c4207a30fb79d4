// n27 fields: the keys of a table's host objects in their JSON form, with their types, from
// the member lists the JSON form is written from.
#include <memory>

#include "n27/cli.h"
#include "driver/object_fields.h"
#include "n27/subcommands.h"
#include "driver/tables.h"

namespace n27 {
namespace {

void PrintFields(const TableDefinition& table) {
  const std::unique_ptr<CVXObject> object(table.objects.create());
  for (const ObjectField& field : FieldsOf(*object))
    PrintLine(nlohmann::ordered_json{{"table", table.name}, {"key", field.key}, {"type", field.type}}.dump());
}

void Fields(const std::string& table) {
  if (!table.empty()) return PrintFields(FindTable(table));
  for (const TableDefinition* definition : AllTables()) PrintFields(*definition);
}

}  // namespace

void AddFieldsSubcommand(CLI::App& app) {
  auto table = std::make_shared<std::string>();
  CLI::App* sub = app.add_subcommand("fields", "list the keys of a table's host objects with their types, one JSON object a line");
  sub->add_option("--table", *table, "the table (default: every table)");
  sub->callback([table] { Fields(*table); });
}

}  // namespace n27
