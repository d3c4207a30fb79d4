/*
 * Turns a file, or a folder with one file per table, into keyed JSON objects and writes them to
 * the store's database. PrepareImport does the work before the write: ImportFiles pairs files with
 * tables, KeysOf derives the key of each object, and CutObjects converts the objects as the scales
 * would and counts those that come back changed. ImportMasterData then opens the database, so an
 * InputError from any file leaves the store untouched. Keys, objects and JSON forms are matched by
 * index alone, so their order must stay the same throughout.
 */
#include "service/master_import.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <cctype>

#include "driver/errors.h"
#include "driver/hex.h"
#include "driver/input_files.h"
#include "driver/object_fields.h"
#include "driver/output.h"
#include "driver/record_compare.h"
#include "driver/result_names.h"
#include "driver/tables.h"
#include "vxhost/callbacks.h"
#include "vxhost/contract.h"
#include "vxhost/enums.h"
#include "vxhost/object_json.h"

namespace n27 {
namespace {

namespace fs = std::filesystem;

// The control value is set on the shared table before each conversion, so calls for key and write
// records can alternate on one LoadedTable without the last value leaking into the next.
ObjectRecord Convert(LoadedTable& table, CVXObject& object, int control) {
  table.Control(control);
  return ConvertObject(table, object);
}

// objects and forms run parallel: forms[i] is the JSON form of objects[i]. The forms are moved out
// once the import is built, so keys and cuts must be worked out before that.
struct TableObjects {
  TableFile file;
  std::vector<std::unique_ptr<CVXObject>> objects;
  std::vector<nlohmann::json> forms;  // their JSON forms
};

// The text in where follows the word "object" directly, so it must begin with a space. The index
// counts from 0.
std::string Refused(const TableObjects& table, size_t index, int result, const std::string& where) {
  return table.file.file + ": [" + std::to_string(index) + "] the plug-in refuses this " + table.file.table + " object" + where +
         " (result " + NamedResult(result) + ")";
}

// The edition whose key records key the table: the store's when it has the table, else the
// first of the scales taking it.
std::string KeyEdition(const StoreConfig& config, const std::string& table) {
  const std::vector<std::string> ofStore = TablesOfEdition(config.store.edition);
  if (std::find(ofStore.begin(), ofStore.end(), table) != ofStore.end()) return config.store.edition;
  // The order of the scales in the configuration decides here: for a table the store's edition
  // lacks, putting a scale of another edition first can change the keys.
  for (const ScaleEntry& scale : config.scales)
    if (std::find(scale.tables.begin(), scale.tables.end(), table) != scale.tables.end()) return scale.edition;
  throw InputError(table + ": neither the store's edition (" + config.store.edition + ") nor any of its scales has this table");
}

// A table without a key record of its own keys its objects by their first member when that
// is a number (an ID: VIPInfo's MagicID, SpecialPrice's SpecialPriceID), else by their
// position in the import (the running message, whose first member is its text).
std::string NaturalKey(CVXObject& object, const nlohmann::json& form, size_t index) {
  const std::string field = KeyOf(object);
  const auto value = form.find(field);
  // A MagicID of 7 gives "MagicID=7". A first member that is text, a fraction or missing gives
  // "#2" for the third object, so such a key changes when the objects are reordered.
  if (value != form.end() && value->is_number_integer()) return field + "=" + value->dump();
  return "#" + std::to_string(index);
}

// The keys of the table's objects, through the key records of the edition that keys it.
std::vector<std::string> KeysOf(const StoreConfig& config, TableObjects& table) {
  TableOptions options;
  options.table = table.file.table;
  options.edition = KeyEdition(config, table.file.table);
  options.charset = config.store.charset;
  LoadedTable run(options);
  std::vector<std::string> keys;
  // Decided once so that a table never mixes hex keys with natural ones.
  std::optional<bool> ownKeyRecord;  // decided by the first object
  for (size_t index = 0; index < table.objects.size(); ++index) {
    CVXObject& object = *table.objects[index];
    if (ownKeyRecord == std::nullopt) {
      // Equal bytes count as "no key record" only when they are not empty. If the key record is
      // empty and its result is not kNoKeyRecord, the table still counts as having one, and the
      // check below reports the object as refused instead of giving it a natural key.
      const ObjectRecord key = Convert(run, object, EControl_Key);
      const ObjectRecord data = key.answered ? Convert(run, object, EControl_Write) : ObjectRecord{};
      // A command that writes the same record for every control value has no key record.
      ownKeyRecord = key.answered && key.result != vxhost::kNoKeyRecord && !(key.bytes == data.bytes && !key.bytes.empty());
    }
    if (!*ownKeyRecord) {
      keys.push_back(NaturalKey(object, table.forms[index], index));
      continue;
    }
    const ObjectRecord key = Convert(run, object, EControl_Key);
    if (key.bytes.empty()) throw InputError(Refused(table, index, key.result, " as a key record (" + options.edition + " edition)"));
    keys.push_back(ToHex(key.bytes));
  }
  return keys;
}

// The ways the store's scales taking the table convert it: one scale of each edition,
// charset and decimal digits; the store's defaults when no scale takes it.
std::vector<const ScaleEntry*> ConversionsOf(const StoreConfig& config, const std::string& table) {
  // The pointers lead into config.scales, so they hold only while config lives and its list is
  // unchanged.
  std::vector<const ScaleEntry*> distinct;
  std::set<std::tuple<std::string, std::string, nlohmann::json>> seen;
  for (const ScaleEntry& scale : config.scales) {
    if (std::find(scale.tables.begin(), scale.tables.end(), table) == scale.tables.end()) continue;
    // A scale object without DecimalDigits yields null, which is kept apart from any number. Three
    // scales alike in edition and charset with digits 2, 2 and 3 give two conversions, and the
    // first scale of each kind lends its name to the messages.
    const nlohmann::json digits = scale.object.value("DecimalDigits", nlohmann::json());
    if (seen.insert({scale.edition, scale.charset, digits}).second) distinct.push_back(&scale);
  }
  return distinct;
}

// How many objects a scale would hold otherwise than given; each change is told on stderr.
// Throws InputError for an object a scale's edition refuses.
size_t CutObjects(const StoreConfig& config, TableObjects& table) {
  // One mark per object rather than a counter: an object changed in two fields on two scales
  // prints four notes but counts once.
  std::vector<bool> cut(table.objects.size(), false);
  std::vector<const ScaleEntry*> scales = ConversionsOf(config, table.file.table);
  // Declared outside the branch because scales keeps a pointer to it through the loop below.
  std::optional<ScaleEntry> storeDefault;
  if (scales.empty()) {
    storeDefault.emplace();
    storeDefault->name = "of the store's defaults";
    storeDefault->edition = KeyEdition(config, table.file.table);
    storeDefault->charset = config.store.charset;
    scales.push_back(&*storeDefault);
  }
  for (const ScaleEntry* scale : scales) {
    TableOptions options;
    options.table = table.file.table;
    options.edition = scale->edition;
    options.control = EControl_Write;
    options.charset = scale->charset;
    if (!scale->object.is_null()) options.scale = scale->object.dump();
    if (const auto digits = scale->object.find("DecimalDigits"); digits != scale->object.end()) options.decimalDigits = digits->get<int>();
    const std::string where = " for scale " + scale->name + " (" + scale->edition + ", " + scale->charset + ")";
    LoadedTable run(options);
    for (size_t index = 0; index < table.objects.size(); ++index) {
      ObjectRecord record = Convert(run, *table.objects[index], EControl_Write);
      if (!record.answered) {
        // Special prices travel as whole packages: the scale's conversion of them is not
        // checked object by object.
        Note(table.file.table + ": the " + run.command().Name() + " command converts no single objects; only keys are checked");
        // This ends the check for the whole table, the remaining scales included.
        return 0;
      }
      // Must come before the read-back, which takes the bytes over by move.
      if (record.bytes.empty()) throw InputError(Refused(table, index, record.result, where));
      const std::unique_ptr<CVXObject> held = ReadBackRecord(run, std::move(record.bytes));
      // Without a read-back there is nothing to compare, so the object does not count as cut on
      // this scale.
      if (held == nullptr) continue;
      // Compares the JSON form as given with the form of what was read back from the scale's own
      // record.
      for (const FieldChange& change : ChangesAfterRecord(table.forms[index], vxjson::ToJson(*held), scale->charset)) {
        Note(table.file.file + ": [" + std::to_string(index) + "] " + change.field + " " + FieldChangeWord(change.kind) + where + ": " +
             change.sent.dump() + " held as " + change.held.dump());
        cut[index] = true;
      }
    }
  }
  return static_cast<size_t>(std::count(cut.begin(), cut.end(), true));
}

// Matches the whole name, case included, against the table's sample file name or its name with
// .json.
std::optional<std::string> TableOfFileName(const std::string& name) {
  for (const TableDefinition* table : AllTables())
    if (name == table->sample || name == table->name + ".json") return table->name;
  return std::nullopt;
}

}  // namespace

// Lowers keys made up wholly of hex digits, so "0A1F" and "0a1f" become the same key. "MagicID=7"
// and "#2" hold other characters and come back unchanged, as does an empty key.
std::string NormalKey(const std::string& key) {
  const bool hex = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
  if (!hex) return key;
  std::string lowered = key;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lowered;
}

std::vector<ScaleTables> ScalesOf(const StoreConfig& config) {
  std::vector<ScaleTables> scales;
  for (const ScaleEntry& scale : config.scales) scales.push_back({scale.name, scale.tables});
  return scales;
}

std::vector<TableFile> ImportFiles(const ImportRequest& request) {
  std::error_code error;
  // With the error code, a path that does not exist throws nothing here and is handled as a single
  // file.
  if (!fs::is_directory(FilePath(request.input), error)) {
    if (!request.table.empty()) return {{FindTable(request.table).name, request.input}};
    const std::optional<std::string> table = TableOfFileName(PathText(FilePath(request.input).filename()));
    if (!table) throw InputError(request.input + ": no table has this file name (give --table)");
    return {{*table, request.input}};
  }
  if (!request.table.empty()) throw InputError(request.input + ": a folder holds one file a table; --table is for a single file");
  std::vector<TableFile> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(FilePath(request.input))) {
    // Subfolders and files with another extension are skipped silently, while a .json file of no
    // known table stops the import.
    if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
    const std::optional<std::string> table = TableOfFileName(PathText(entry.path().filename()));
    if (!table) throw InputError(PathText(entry.path()) + ": no table has this file name (known: each table's name with .json)");
    // Two files can name the same table, one by its sample name and one by its table name, so the
    // tables are compared rather than the file names.
    for (const TableFile& file : files)
      if (file.table == *table) throw InputError(PathText(entry.path()) + ": a second file of table " + *table + " beside " + file.file);
    files.push_back({*table, PathText(entry.path())});
  }
  // A directory is listed in no specified order; sorting gives the same order of tables on each
  // run.
  std::sort(files.begin(), files.end(), [](const TableFile& a, const TableFile& b) { return a.table < b.table; });
  if (files.empty()) throw InputError(request.input + ": no file of a table in this folder");
  return files;
}

PreparedImport PrepareImport(const StoreConfig& config, const ImportRequest& request) {
  PreparedImport prepared;
  for (const TableFile& file : ImportFiles(request)) {
    TableOptions input;
    input.table = file.table;
    input.input = file.file;
    TableObjects table{file, ReadObjects(input, FindTable(file.table).objects), {}};
    for (const std::unique_ptr<CVXObject>& object : table.objects) table.forms.push_back(vxjson::ToJson(*object));
    const std::vector<std::string> keys = KeysOf(config, table);
    // CutObjects runs here, while the forms are still in place; the loop below moves them away.
    // The counts carry just the table's name until the store has imported.
    TableImportReport tableReport{.counts = {.table = file.table}, .file = file.file, .objects = table.objects.size(), .cut = CutObjects(config, table)};
    TableImport import{file.table, {}, request.replace};
    for (size_t index = 0; index < keys.size(); ++index) import.objects.push_back({keys[index], std::move(table.forms[index])});
    prepared.tables.push_back(std::move(import));
    prepared.cut = prepared.cut || tableReport.cut > 0;
    prepared.report.tables.push_back(std::move(tableReport));
  }
  return prepared;
}

// A strict import with any cut object returns its report before the database is opened, with the
// cuts counted but written not set.
ImportReport ImportMasterData(const StoreConfig& config, const ImportRequest& request) {
  PreparedImport prepared = PrepareImport(config, request);
  ImportReport& report = prepared.report;
  if (request.strict && prepared.cut) return report;
  MasterStore store(config.store.database);
  const std::vector<ImportCounts> counts = store.Import(prepared.tables);
  // Reports and tables were added in the same loop, so index i means the same table in both; the
  // counts must come back in that order too.
  for (size_t i = 0; i < counts.size(); ++i) report.tables[i].counts = counts[i];
  report.written = true;
  report.revision = store.LastRevision();
  return report;
}

}  // namespace n27
