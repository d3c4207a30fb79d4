// n27 check: a preflight of master data before a download. Each object goes through the
// plug-in's own conversion into its scale record, and the record is read back through the
// plug-in again: what differs is what the record's layout does to the object (a text cut at
// its field's width or left empty because the charset cannot represent it, a number cut or
// saturated). So the widths checked are those the record code writes with, and n27 needs
// no copy of them.
#include <cstdio>
#include <memory>

#include "n27/cli.h"
#include "driver/object_fields.h"
#include "driver/record_compare.h"
#include "n27/subcommands.h"
#include "driver/tables.h"
#include "vxhost/callbacks.h"
#include "vxhost/contract.h"
#include "vxhost/host_calls.h"
#include "vxhost/object_json.h"
#include "vxhost/settings.h"

namespace n27 {
namespace {

nlohmann::ordered_json KeyLine(size_t index, const std::string& key, const nlohmann::json& sent) {
  nlohmann::ordered_json line = {{"index", index}};
  if (const auto found = sent.find(key); found != sent.end()) line["key"] = nlohmann::ordered_json{{key, *found}};
  return line;
}

struct Tally {
  size_t objects = 0;
  size_t changed = 0;
  size_t refused = 0;
  size_t fields = 0;
};

void Check(const TableOptions& options) {
  const LoadedTable run(options);
  ObjectStream objects(options, run.table().objects);
  const std::string charset = CGeneralSettings::GetInstance()->SysCharset();
  Tally tally;
  bool warnedNoReadBack = false;
  for (size_t index = 0; objects.Hold(index, 1); ++index) {
    CVXObject& object = objects.Owned(index);
    const nlohmann::json sent = vxjson::ToJson(object);
    const std::string key = KeyOf(object);
    ++tally.objects;
    ObjectRecord record = ConvertObject(run, object);
    if (!record.answered)
      throw InputError(options.table + ": the " + run.command().Name() +
                       " command does not convert objects one by one, so n27 cannot check its table");
    if (record.bytes.empty()) {
      nlohmann::ordered_json line = KeyLine(index, key, sent);
      line["refused"] = true;
      line["result"] = record.result;
      line["resultName"] = vxhost::ResultName(record.result);
      PrintJson(line);
      ++tally.refused;
      continue;
    }
    const std::unique_ptr<CVXObject> held = ReadBackRecord(run, std::move(record.bytes));
    if (held == nullptr) {
      if (!warnedNoReadBack)
        Note("n27 check: " + options.table + " records do not read back; only refusals are checked");
      warnedNoReadBack = true;
      continue;
    }
    const std::vector<FieldChange> changes = ChangesAfterRecord(sent, vxjson::ToJson(*held), charset);
    for (const FieldChange& change : changes) {
      nlohmann::ordered_json line = KeyLine(index, key, sent);
      line["field"] = change.field;
      line["change"] = FieldChangeWord(change.kind);
      line["sent"] = change.sent;
      line["held"] = change.held;
      PrintJson(line);
    }
    tally.fields += changes.size();
    if (!changes.empty()) ++tally.changed;
  }
  PrintJson({{"summary", "check"},
             {"table", options.table},
             {"objects", tally.objects},
             {"changed", tally.changed},
             {"refused", tally.refused},
             {"fields", tally.fields}});
  if (tally.changed > 0 || tally.refused > 0) throw ExitStatus{1};
}

}  // namespace

void AddCheckSubcommand(CLI::App& app) {
  auto options = std::make_shared<TableOptions>();
  // A download writes its records with the write control value.
  options->control = EControl_Write;
  CLI::App* sub = app.add_subcommand(
      "check", "preflight: what the scale will hold of each object (texts cut or not representable, numbers cut, refusals)");
  AddTableOptions(*sub, *options);
  sub->add_option("FILE", options->input, "JSON array of the table's host objects (default: stdin)");
  sub->callback([options] { Check(*options); });
}

}  // namespace n27
