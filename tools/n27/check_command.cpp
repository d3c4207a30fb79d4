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

// A record the command handed out, freed when it goes.
struct ConvertedRecord {
  int result = 0;
  std::unique_ptr<unsigned char[]> bytes;
  int length = 0;
};

ConvertedRecord Convert(TableRun& run, void* object) {
  int parameter = run.table().keyParameter ? run.options().param : run.options().control;
  void* params[] = {object, &parameter};
  const std::unique_ptr<_SCBCommonOutData> out = run.Call(vxhost::kConvertObject, params, 2);
  if (out == nullptr)
    throw InputError(run.options().table + ": the " + run.command().Name() +
                     " command does not convert objects one by one, so n27 cannot check its table");
  ConvertedRecord converted{out->nResult, nullptr, 0};
  if (out->nResult < 0 || out->nOutParamCount != 2 || out->pOutParam == nullptr) return converted;
  auto* pair = static_cast<_SCBDataPair*>(out->pOutParam);
  out->pOutParam = nullptr;
  converted.bytes.reset(static_cast<unsigned char*>(pair->pData));
  converted.length = *pair->pLength;
  delete pair->pLength;
  delete pair;
  return converted;
}

// The object the command reads back from the record; null when the table does not read back.
std::unique_ptr<CVXObject> ReadBack(TableRun& run, ConvertedRecord& record) {
  int length = record.length;
  void* params[] = {record.bytes.get(), &length};
  const std::unique_ptr<_SCBCommonOutData> out = run.Call(vxhost::kConvertRecord, params, 2);
  if (out == nullptr || out->nResult < 0 || out->nOutParamCount != 1 || out->pOutParam == nullptr) return nullptr;
  return std::unique_ptr<CVXObject>(run.table().objects.fromHost(out->pOutParam));
}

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
  TableRun run(options);
  ObjectStream objects(options, run.table().objects);
  const std::string charset = CGeneralSettings::GetInstance()->SysCharset();
  Tally tally;
  bool warnedNoReadBack = false;
  for (size_t index = 0; objects.Hold(index, 1); ++index) {
    CVXObject& object = objects.Owned(index);
    const nlohmann::json sent = vxjson::ToJson(object);
    const std::string key = KeyOf(object);
    ++tally.objects;
    ConvertedRecord record = Convert(run, run.table().objects.toHost(&object));
    if (record.bytes == nullptr) {
      nlohmann::ordered_json line = KeyLine(index, key, sent);
      line["refused"] = true;
      line["result"] = record.result;
      line["resultName"] = vxhost::ResultName(record.result);
      run.Print(line);
      ++tally.refused;
      continue;
    }
    const std::unique_ptr<CVXObject> held = ReadBack(run, record);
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
      run.Print(line);
    }
    tally.fields += changes.size();
    if (!changes.empty()) ++tally.changed;
  }
  run.Print({{"summary", "check"},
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
