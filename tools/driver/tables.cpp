/*
 * Drives one master-data table of the plug-in by sending its command named callbacks, turning JSON
 * objects into scale records and packages, and records back into objects. A LoadedTable checks the
 * options, changes the host's global charset and decimal digits, then loads the plug-in and picks
 * the command; its destructor puts the settings back. The drivers get that command through a
 * TableRun, unpack each answer and hand the result to the run's sink, which prints it or uses it
 * otherwise. Downloads pull their objects from an ObjectFeed, so a long input can be read while it
 * is being converted.
 */
#include "driver/tables.h"
#include "driver/result_names.h"

#include <cstdio>
#include <map>

#include "driver/errors.h"
#include "driver/hex.h"
#include "driver/input_files.h"
#include "driver/json_input.h"
#include "driver/output.h"
#include "driver/names.h"
#include "vxhost/common.h"
#include "vxhost/contract.h"
#include "vxhost/host_calls.h"
#include "vxhost/object_json.h"
#include "vxhost/objects/core.h"
#include "vxhost/os.h"
#include "vxhost/settings.h"

namespace n27 {
namespace {

// Built once, on the first call, and not changed afterwards, so the pointers and references that
// AllTables and FindTable give out stay valid. The map also sets the alphabetical order in which
// names are listed.
const std::map<std::string, TableDefinition>& TablesByName() {
  static const std::map<std::string, TableDefinition> tables = [] {
    std::map<std::string, TableDefinition> byName;
    // The key is copied before the definition is moved from, since a pair initialises its first
    // member first. A name that is already in the map keeps its first definition.
    for (const auto group : {ItemTables, PricingTables, StoreTables})
      for (TableDefinition& table : group()) byName.emplace(table.name, std::move(table));
    return byName;
  }();
  return tables;
}

std::string KnownTables() {
  std::string names;
  for (const std::string& name : TableNames()) names += (names.empty() ? "" : ", ") + name;
  return names;
}

// The scale the host sets on a command before running it: an N27 scale unless --scale says
// otherwise.
std::unique_ptr<CVXWeighnetScale> MakeScale(const std::string& json) {
  auto scale = std::make_unique<CVXWeighnetScale>();
  scale->ScaleTypeNumber(static_cast<int32_t>(EScaleType_N27));
  if (json.empty()) return scale;
  const nlohmann::json parsed = ParseJson(json, "--scale");
  std::string error;
  if (!vxjson::FromJson(parsed, *scale, &error)) throw InputError("--scale: " + error);
  return scale;
}

// Frees the records a list callback made, whatever happens to the download.
struct RecordsOwner {
  // The callback fills this vector through a pointer and allocates each record with new[]. Null
  // entries may stay in it, as delete[] ignores them.
  std::vector<unsigned char*> records;
  ~RecordsOwner() {
    for (unsigned char* record : records) delete[] record;
  }
};

// Takes the record and length pair out of an answer; the record passes to the caller.
std::pair<std::unique_ptr<unsigned char[]>, int> TakeRecord(_SCBCommonOutData& out) {
  // The caller must have checked that the answer carries two out parameters and a non-null
  // pointer. The answer's pointer is cleared because the pair it refers to is deleted here. Three
  // allocations are taken over: the record, which goes to the caller, and the length and the pair,
  // which end here.
  auto* pair = static_cast<_SCBDataPair*>(out.pOutParam);
  out.pOutParam = nullptr;
  std::unique_ptr<unsigned char[]> record(static_cast<unsigned char*>(pair->pData));
  const int length = *pair->pLength;
  delete pair->pLength;
  delete pair;
  return {std::move(record), length};
}

// A record's bytes in hex appended to out; nothing for no record.
void AppendRecordHex(const unsigned char* record, int length, std::string& out) {
  if (record != nullptr && length > 0) AppendHex({record, static_cast<size_t>(length)}, out);
}

std::string RecordHex(const unsigned char* record, int length) {
  std::string hex;
  AppendRecordHex(record, length, hex);
  return hex;
}

// A package carries at most kMaxPackageData bytes of records, so no more records than that.
constexpr size_t kMostRecordsPerPackage = vxhost::kMaxPackageData;
// Objects a stream lets go of at once, once the driver has passed them: few, so that what is
// freed is still warm and the rest moves little.
constexpr size_t kLetGoAtOnce = 64;

std::string Refusal(const TableRun& run, const char* callback) {
  return run.options().table + ": " + run.command().Name() + " does not answer " + callback;
}

}  // namespace

std::vector<std::string> TableNames() {
  std::vector<std::string> names;
  for (const auto& [name, table] : TablesByName()) names.push_back(name);
  return names;
}

std::vector<const TableDefinition*> AllTables() {
  std::vector<const TableDefinition*> tables;
  for (const auto& [name, table] : TablesByName()) tables.push_back(&table);
  return tables;
}

// The reference points into the static map, which is why LoadedTable can keep its address.
const TableDefinition& FindTable(const std::string& name) {
  const auto found = TablesByName().find(name);
  if (found == TablesByName().end()) throw InputError("--table: " + UnknownName(name, TableNames(), "table"));
  return found->second;
}

// The first of EditionNames() counts as the standard edition, so naming it outright gives null
// just as an empty name does.
const char* EditionArgument(const std::string& edition) {
  static const std::string kStandard = EditionNames().front();
  if (edition.empty()) return nullptr;
  for (const std::string& name : EditionNames())
    if (name == edition) return name == kStandard ? nullptr : name.c_str();
  throw InputError("--edition: " + UnknownName(edition, EditionNames(), "edition"));
}

void CheckCharset(const std::string& charset) {
  if (!COsEncoding::IsCharset(charset.c_str()))
    throw InputError("--charset " + charset + ": " + CharsetRefusal());
}

std::string CharsetRefusal() {
  return "not a charset the host converts (it converts " + COsEncoding::CharsetNames() + ")";
}

// The reference is to the executor's own list, so neither it nor its commands may be used once the
// executor is released.
const std::vector<CVXCommandExecutor*>& GenerateCommandList(CVXScaleExecutor& executor) {
  const std::vector<CVXCommandExecutor*>* commands = vxhost::CommandList(executor);
  if (commands == nullptr) throw InputError(std::string(executor.Name()) + " did not answer GenerateCommandList");
  return *commands;
}

// CLI11 writes into `options` while parsing, so the object must outlive the subcommand's parse.
// The numeric ranges are checked there; the charset and the scale's JSON are checked when a
// LoadedTable is made.
void AddTableOptions(CLI::App& subcommand, TableOptions& options) {
  subcommand.add_option("--table", options.table, "table name as its command reports it: " + KnownTables())->required();
  AddEditionOption(subcommand, options.edition);
  subcommand.add_option("--control", options.control, "control value of the callbacks and the task command (default 0)")
      ->check(CLI::Range(kMinControl, kMaxControl));
  subcommand.add_option("--decimal-digits", options.decimalDigits, "the host's decimal digits setting (default 2)")
      ->check(CLI::Range(kMinDecimalDigits, kMaxDecimalDigits));
  subcommand.add_option("--charset", options.charset, "the host's system charset, one of those it converts (default CP1252)");
  subcommand.add_option("--scale", options.scale, "the scale object in its JSON form (default {\"ScaleTypeNumber\":5})");
  subcommand.add_option("--param", options.param, "the integer parameter of the preset key callback (default 0)")
      ->check(CLI::Range(0, kMaxKeyParameter));
}

LoadedTable::LoadedTable(const TableOptions& options)
    : m_options(options),
      m_table(&FindTable(options.table)),
      m_savedCharset(CGeneralSettings::GetInstance()->SysCharset()),
      m_savedDecimalDigits(CUserSettings::GetInstance()->DecimalDigits()) {
  // A wrong table name, edition, charset or scale JSON throws before the global settings are
  // touched and before the plug-in is loaded.
  const char* edition = EditionArgument(options.edition);
  if (!options.charset.empty()) CheckCharset(options.charset);
  m_scale = MakeScale(options.scale);
  // Commands copy the charset when they are built, so it is set before the list is made.
  if (!options.charset.empty()) CGeneralSettings::GetInstance()->SysCharset(options.charset.c_str());
  // This tests whether the option was given, not its value, so --decimal-digits 0 is applied as 0.
  if (options.decimalDigits) CUserSettings::GetInstance()->DecimalDigits(*options.decimalDigits);

  m_plugin = std::make_unique<Plugin>(Plugin::DefaultPath());
  m_executor = std::make_unique<ExecutorHandle>(*m_plugin, m_plugin->LoadTD(edition));
  // The first command whose table name matches is taken; later matches are passed over.
  for (CVXCommandExecutor* command : GenerateCommandList(*m_executor->get()))
    if (m_command == nullptr && COsString::Compare(command->TableName(), options.table.c_str(), true) == 0) m_command = command;
  // The name is a known table at this point, but the list of the chosen edition may still lack it.
  if (m_command == nullptr)
    throw InputError("--table " + options.table + ": the " + m_executor->get()->Name() + " list has no such command");

  // The command receives plain pointers to the scale and to this object, both owned here.
  // Control() can therefore change the control value later in the same object without setting it
  // on the command again.
  m_taskCommand = std::make_unique<CVXObjectCommand>();
  m_taskCommand->Control(static_cast<EControl>(options.control));
  m_command->Scale(m_scale.get());
  m_command->Command(m_taskCommand.get());
}

// The executor (and with it the command) goes before the scale and task objects it points to.
LoadedTable::~LoadedTable() {
  // Reverse declaration order alone would free the task command and the scale while the executor
  // still exists, hence the reset by hand. The plug-in is declared before the executor and so goes
  // after it.
  m_executor.reset();
  // The settings are global and each LoadedTable restores what it found, so two that overlap must
  // be destroyed in reverse order. Otherwise the later one puts back the settings of the one
  // already gone.
  CGeneralSettings::GetInstance()->SysCharset(m_savedCharset.c_str());
  CUserSettings::GetInstance()->DecimalDigits(m_savedDecimalDigits);
}

// Three outcomes stay apart: no answer leaves `answered` false, a refusal gives the negative
// result with no bytes, and a success gives the result with a copy of the record.
ObjectRecord ConvertObject(const LoadedTable& table, CVXObject& object) {
  // With --param 3 and --control 1, a table with keyParameter set passes 3 and the others pass 1.
  int parameter = table.table().keyParameter ? table.options().param : table.options().control;
  void* params[] = {table.table().objects.toHost(&object), &parameter};
  const std::unique_ptr<_SCBCommonOutData> out = table.Call(vxhost::kConvertObject, params, 2);
  if (out == nullptr) return {};
  ObjectRecord converted{true, out->nResult, {}};
  if (out->nResult < 0 || out->nOutParamCount != 2 || out->pOutParam == nullptr) return converted;
  auto* pair = static_cast<_SCBDataPair*>(out->pOutParam);
  out->pOutParam = nullptr;
  const std::unique_ptr<unsigned char[]> record(static_cast<unsigned char*>(pair->pData));
  // The bytes are copied while the length is still allocated; the record itself is freed on
  // return. A null or empty record leaves `bytes` empty but keeps the result.
  if (record != nullptr && *pair->pLength > 0) converted.bytes.assign(record.get(), record.get() + *pair->pLength);
  delete pair->pLength;
  delete pair;
  return converted;
}

// The record is taken by value because the callback is given a writable pointer to its bytes.
std::unique_ptr<CVXObject> ReadBackRecord(const LoadedTable& table, std::vector<uint8_t> record) {
  int length = static_cast<int>(record.size());
  void* params[] = {record.data(), &length};
  const std::unique_ptr<_SCBCommonOutData> out = table.Call(vxhost::kConvertRecord, params, 2);
  if (out == nullptr || out->nResult < 0 || out->nOutParamCount != 1 || out->pOutParam == nullptr) return nullptr;
  // The answer points to the concrete class, so it has to pass through the table's own cast before
  // it can be owned as a CVXObject.
  return std::unique_ptr<CVXObject>(table.table().objects.fromHost(out->pOutParam));
}

// The stored option feeds the callbacks and Package, the task object is what the command sees;
// both must hold the same value.
void LoadedTable::Control(int control) {
  m_options.control = control;
  m_taskCommand->Control(static_cast<EControl>(control));
}

// An answer that came back unhandled is turned into null, so that callers need one test for a
// callback the command does not know.
std::unique_ptr<_SCBCommonOutData> LoadedTable::Call(const char* name, void** params, int count) const {
  std::unique_ptr<_SCBCommonOutData> answer = vxhost::SendCallback(*m_command, name, params, count);
  if (answer != nullptr && !answer->bHandled) answer.reset();
  return answer;
}

// Each record must be at least recordLength bytes long, as that many are copied from it: three
// records of 20 bytes give 60 bytes of data and a count of 3. A null entry adds no bytes but still
// counts.
std::vector<uint8_t> LoadedTable::Package(const std::vector<unsigned char*>& records, int recordLength) const {
  std::vector<unsigned char> data;
  for (const unsigned char* record : records)
    if (record != nullptr) data.insert(data.end(), record, record + recordLength);
  unsigned char* package = nullptr;
  int length = 0;
  if (!CVXCommon::GenerateLegacyScalePackage(data.data(), static_cast<int>(data.size()), static_cast<int>(records.size()),
                                             m_scale->ScaleTypeNumber(), m_command->CommandNo(),
                                             static_cast<EControl>(m_options.control), &package, &length))
    throw InputError(m_options.table + ": " + std::to_string(records.size()) + " records do not fit one package");
  // The host allocates the package; it is copied and then released with delete[].
  std::vector<uint8_t> bytes(package, package + length);
  delete[] package;
  return bytes;
}

namespace {

// An indent of -1 keeps the object on one line. The replace handler matters because the library's
// default one throws on text that is not valid UTF-8.
std::string LineText(const nlohmann::ordered_json& line) {
  return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Passwords of decoded users and customers stay off the screen unless asked for.
void MaskSecrets(nlohmann::json& value) {
  // Walks arrays and objects to any depth, as the key may sit in a nested object. The mask has a
  // fixed length, so it does not show how long the password is.
  if (value.is_array()) {
    for (nlohmann::json& element : value) MaskSecrets(element);
  } else if (value.is_object()) {
    for (auto& [key, member] : value.items()) {
      if (key == kSecretKey && member.is_string()) member = kSecretMask;
      else MaskSecrets(member);
    }
  }
}

}  // namespace

void PrintJson(const nlohmann::ordered_json& line) { PrintLine(LineText(line)); }

nlohmann::json ObjectJson(CVXObject& object, bool showSecrets) {
  nlohmann::json json = vxjson::ToJson(object);
  if (!showSecrets) MaskSecrets(json);
  return json;
}

void PrintedLines::Package(const PackageOut&, const std::string& line) { PrintLine(line); }

// The mask is applied while the text is written, which spares building a JSON tree just to walk
// it; a null mask writes the passwords as they are.
void PrintedLines::Object(CVXObject& object) {
  static const vxjson::MaskedText kMasked{kSecretKey, kSecretMask};
  std::string line;
  vxjson::AppendJson(object, line, m_showSecrets ? nullptr : &kMasked);
  PrintLine(line);
}

// The line is turned into text only for a sink that reads it; another sink gets an empty string.
void TableRun::Emit(const nlohmann::ordered_json& line, const PackageOut& out) const {
  m_sink.Package(out, m_sink.TakesLines() ? LineText(line) : std::string());
}

ObjectStream::ObjectStream(const TableOptions& options, const ObjectKind& kind)
    : m_reader(options.input, options.table + " objects"), m_kind(kind) {}

namespace {

// The reader hands over an element either in place or already parsed, and each form has its own
// conversion. The index counts from 0, so [3] in a message is the fourth entry.
std::unique_ptr<CVXObject> ObjectOfElement(const JsonElement& element, const ObjectKind& kind, const std::string& where,
                                            size_t index) {
  std::unique_ptr<CVXObject> object(kind.create());
  std::string error;
  const bool made = element.inPlace != nullptr ? vxjson::FillFromJson(*element.inPlace, *object, &error)
                                               : vxjson::FromJson(element.parsed, *object, &error);
  if (!made) throw InputError(where + ": [" + std::to_string(index) + "] " + error);
  return object;
}

}  // namespace

std::vector<std::unique_ptr<CVXObject>> ReadObjects(const TableOptions& options, const ObjectKind& kind) {
  JsonArrayReader reader(options.input, options.table + " objects");
  std::vector<std::unique_ptr<CVXObject>> objects;
  while (const JsonElement* element = reader.Next())
    objects.push_back(ObjectOfElement(*element, kind, reader.name(), objects.size()));
  return objects;
}

// The index for messages counts the objects already let go: with an offset of 64 and 10 held, the
// next is 74. Both vectors grow together, since Hold erases the same range from each.
bool ObjectStream::ReadOne() {
  const JsonElement* element = m_reader.Next();
  if (element == nullptr) return false;
  std::unique_ptr<CVXObject> object = ObjectOfElement(*element, m_kind, m_reader.name(), m_offset + m_held.size());
  m_held.push_back(m_kind.toHost(object.get()));
  m_owned.push_back(std::move(object));
  return true;
}

// Pointers and references to objects before `first` must not be used after this call, as those
// objects may be freed. True means that one exists at `first`, even when fewer than `count`
// follow.
bool ObjectStream::Hold(size_t first, size_t count) {
  // With offset 0 and 100 objects held, first = 70 frees 70, keeps 30 and moves the offset to 70,
  // while first = 50 frees nothing. The upper bound keeps the erased range inside the vectors.
  if (first >= m_offset + kLetGoAtOnce && first <= m_offset + m_held.size()) {
    const size_t passed = first - m_offset;
    m_held.erase(m_held.begin(), m_held.begin() + static_cast<std::ptrdiff_t>(passed));
    m_owned.erase(m_owned.begin(), m_owned.begin() + static_cast<std::ptrdiff_t>(passed));
    m_offset = first;
  }
  while (!m_ended && m_offset + m_held.size() < first + count) m_ended = !ReadOne();
  return first < m_offset + m_held.size();
}

void ListDownload(TableRun& run, ObjectFeed& objects) {
  int control = run.options().control;
  // The plug-in fills a package from the start index on, so it is handed more objects than
  // any package holds: then a package ends where it would in the whole list.
  for (int start = 0; objects.Hold(static_cast<size_t>(start), kMostRecordsPerPackage + 1);) {
    // Declared inside the loop, so each round's records are freed before the next one, and also
    // when a round throws.
    RecordsOwner made;
    // The plug-in counts from the start of the list it is given, not of the input: start 70 is
    // passed as 0 when the offset is 70, and as 50 less when the offset is 50.
    int heldStart = static_cast<int>(static_cast<size_t>(start) - objects.offset());
    void* params[] = {&objects.held(), &heldStart, &control, &made.records};
    const std::unique_ptr<_SCBCommonOutData> out = run.Call(vxhost::kConvertList, params, 4);
    if (out == nullptr) throw InputError(Refusal(run, vxhost::kConvertList));
    const int result = out->nResult;
    int length = 0;
    if (out->nOutParamCount == 2 && out->pOutParam != nullptr) {
      // One length holds for all records of the answer; the records themselves arrive through
      // `made`.
      auto* pair = static_cast<_SCBDataPair*>(out->pOutParam);
      length = *pair->pLength;
      delete pair->pLength;
      delete pair;
    }
    nlohmann::ordered_json line = {{"start", start}, {"result", result}, {"length", length}};
    // A result of 0 has to end the download too, because start would not advance and the loop
    // would never finish. The line goes to the sink first, so the result is seen before the error.
    if (result <= 0) {
      run.Emit(line, {.start = static_cast<size_t>(start), .records = 0, .package = {}});
      throw InputError(InputName(run.options().input) + ": " + run.command().Name() + " refused the objects from index " +
                       std::to_string(start) + " (result " + NamedResult(result) + ")");
    }
    // The same line with its records and package, written as text: a download of many
    // objects prints little else.
    std::vector<uint8_t> package = run.Package(made.records, length);
    std::string text;
    if (run.TakesLines()) {
      text = line.dump();
      // Drops the closing brace so that more members can follow:
      // {"start":0,"result":2,"length":20} goes on with ,"records":[ and the brace is added back
      // at the end. Hex digits need no JSON escaping.
      text.pop_back();
      text += ",\"records\":[";
      for (size_t i = 0; i < made.records.size(); ++i) {
        text += i == 0 ? "\"" : ",\"";
        AppendRecordHex(made.records[i], length, text);
        text += '"';
      }
      text += "],\"package\":\"";
      AppendHex(package, text);
      text += "\"}";
    }
    // The package is moved away here, so its hex must already be in the text.
    run.EmitText(text, {.start = static_cast<size_t>(start), .records = result, .package = std::move(package)});
    // The result is both the number of records in the package and the number of objects used up:
    // after a result of 12 from start 0, the next round starts at 12.
    start += result;
  }
}

// Unlike ListDownload, a refused object does not stop the run: its line carries only index and
// result, its package is empty, and the next object follows. Only a callback left unanswered
// throws.
void ObjectDownload(TableRun& run, ObjectFeed& objects, int secondParameter) {
  for (size_t index = 0; objects.Hold(index, 1); ++index) {
    void* params[] = {objects.At(index), &secondParameter};
    const std::unique_ptr<_SCBCommonOutData> out = run.Call(vxhost::kConvertObject, params, 2);
    if (out == nullptr) throw InputError(Refusal(run, vxhost::kConvertObject));
    nlohmann::ordered_json line = {{"index", index}, {"result", out->nResult}};
    PackageOut made{.start = index, .records = 0, .package = {}};
    if (out->nOutParamCount == 2 && out->pOutParam != nullptr) {
      const auto [record, length] = TakeRecord(*out);
      line["length"] = length;
      line["record"] = RecordHex(record.get(), length);
      made.records = 1;
      // Each record gets a package of its own. Package copies the bytes, so the record may be
      // freed at the end of this block.
      made.package = run.Package({record.get()}, length);
    }
    run.Emit(line, std::move(made));
  }
}

void RecordUpload(TableRun& run, std::span<const uint8_t> record, size_t line) {
  // The callback takes a writable pointer and the span is read-only, hence the copy.
  std::vector<unsigned char> bytes(record.begin(), record.end());
  int length = static_cast<int>(bytes.size());
  void* params[] = {bytes.data(), &length};
  const std::unique_ptr<_SCBCommonOutData> out = run.Call(vxhost::kConvertRecord, params, 2);
  if (out == nullptr) throw InputError(Refusal(run, vxhost::kConvertRecord));
  if (out->nResult < 0 || out->nOutParamCount != 1 || out->pOutParam == nullptr)
    throw InputError(InputName(run.options().input) + " line " + std::to_string(line) + ": " + run.command().Name() +
                     " made no object (result " + NamedResult(out->nResult) + ")");
  // The object is freed when this function returns, so a sink must not keep a reference to it.
  const std::unique_ptr<CVXObject> object(run.table().objects.fromHost(out->pOutParam));
  run.Object(*object);
}

// A refusal throws here, since there is no next object to go on with as in ObjectDownload.
void DefaultDownload(TableRun& run) {
  int control = run.options().control;
  // This callback's parameter field points straight at the control value.
  const std::unique_ptr<_SCBCommonOutData> out = run.Call(vxhost::kConvertDefault, reinterpret_cast<void**>(&control), 0);
  if (out == nullptr) throw InputError(Refusal(run, vxhost::kConvertDefault));
  if (out->nResult < 0 || out->nOutParamCount != 2 || out->pOutParam == nullptr)
    throw InputError(run.options().table + ": " + run.command().Name() + " made no default record (result " +
                     NamedResult(out->nResult) + ")");
  const auto [record, length] = TakeRecord(*out);
  // The printed hex and the package come from the same record, and the package holds just that
  // one.
  run.Emit(nlohmann::ordered_json{{"result", out->nResult}, {"length", length}, {"record", RecordHex(record.get(), length)}},
           {.records = 1, .package = run.Package({record.get()}, length)});
}

}  // namespace n27
