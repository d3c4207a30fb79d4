// The master-data tables that `n27 encode`, `decode-records` and `default` drive.
//
// Each group of tables lists its tables in its own file (tables_items.cpp, tables_store.cpp,
// ...), and AllTables() gathers the groups:
//
//   {.name = "Tare", .objects = n27::ObjectsOf<CVXObjectTare>()}
//
// name     the table name as its command reports it (TableName): --table NAME picks the
//          command of that name from the edition's "GenerateCommandList".
// objects  the host class of the table's objects: `encode` reads a JSON array of them,
//          `decode-records` prints the ones the command makes.
// encode, decodeRecord, defaultRecord
//          how each subcommand drives the command. Left out, they do what the host does for
//          an ordinary table: ListDownload, RecordUpload, DefaultDownload. A command that
//          answers callbacks of its own gives its own driver, built from TableRun's
//          pieces (Call, Package, Emit, Object) or from ObjectDownload:
//
//   {.name = "PresetDefinition", .objects = n27::ObjectsOf<CVXObjectPresetKey>(),
//    .encode = [](n27::TableRun& run, n27::ObjectFeed& keys) {
//      n27::ObjectDownload(run, keys, run.options().param);
//    }}
//
// sample    a file of sample objects under samples/ that `n27 demo` downloads.
//
// A driver hands what it makes to the run's sink (TableSink): printed as JSON lines by
// `encode`, `decode-records` and `default`, sent to a scale by `transfer`, compared by the
// demo. Drivers throw InputError on input the plug-in refuses.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "driver/json_input.h"
#include "driver/plugin.h"
#include "vxhost/callbacks.h"
#include "vxhost/enums.h"
#include "vxhost/executor.h"
#include "vxhost/object.h"

class CVXObjectCommand;
class CVXWeighnetScale;

namespace n27 {

// The host class of a table's objects, and the casts between the pointers the plug-in
// takes and hands out (the concrete class) and the generic object n27 works with.
struct ObjectKind {
  CVXObject* (*create)();
  void* (*toHost)(CVXObject* object);
  CVXObject* (*fromHost)(void* object);
};

template <class T>
ObjectKind ObjectsOf() {
  return {[]() -> CVXObject* { return T::CreateInstance(nullptr); },
          [](CVXObject* object) -> void* { return static_cast<T*>(object); },
          [](void* object) -> CVXObject* { return static_cast<T*>(object); }};
}

// The host counts a decimal digits setting below 0 as 0 and above 9 as 9, so that a value
// outside these is a mistake of the user's.
inline constexpr int kMinDecimalDigits = 0;
inline constexpr int kMaxDecimalDigits = 9;
// The control values the host passes its callbacks and task commands (EControl).
inline constexpr int kMinControl = EControl_None;
inline constexpr int kMaxControl = EControl_Special7;
// The preset key callback's parameter shifts a key's one-byte index on the scale.
inline constexpr int kMaxKeyParameter = 255;

// What the table subcommands take from the command line.
struct TableOptions {
  std::string table;
  std::string edition;  // empty: standard
  int control = 0;
  std::optional<int> decimalDigits;
  std::string charset;  // empty: the host's default
  std::string scale;    // the scale object in its JSON form
  int param = 0;
  std::string input;  // file to read; empty or "-": stdin
  bool showSecrets = false;  // print passwords of decoded objects instead of a mask
};

struct TableDefinition;

// A package a driver made, for the scale: the index of the first object it carries (and of
// the first item of a special price's item list), how many records it holds, its bytes.
// No bytes: the object got no record.
struct PackageOut {
  size_t start = 0;
  int itemStart = -1;  // -1: not an item package
  int records = 0;
  std::vector<uint8_t> package;
};

// Where a table run's drivers put what they make. A sink takes what its caller needs and
// lets the rest go.
class TableSink {
 public:
  virtual ~TableSink() = default;
  // A package a driver made; `line` is the JSON line `encode` or `default` prints for it.
  virtual void Package(const PackageOut& /*out*/, const std::string& /*line*/) {}
  // An object the command made of a record; n27 frees it after the call.
  virtual void Object(CVXObject& /*object*/) {}
  // Whether Package reads its line: a sink that sends packages alone spares the drivers
  // writing every record out in hex.
  virtual bool TakesLines() const { return true; }
};

// The JSON lines on stdout of `encode`, `decode-records` and `default`: each package's line,
// each object in its JSON form with passwords masked unless showSecrets.
class PrintedLines final : public TableSink {
 public:
  explicit PrintedLines(bool showSecrets) : m_showSecrets(showSecrets) {}
  void Package(const PackageOut& out, const std::string& line) override;
  void Object(CVXObject& object) override;

 private:
  bool m_showSecrets;
};

// What a password of a decoded object is shown as unless its secrets are asked for.
inline constexpr const char* kSecretMask = "********";
// The key of passwords in the JSON form of users and customers.
inline constexpr const char* kSecretKey = "Password";
// A host object in its JSON form, passwords masked unless showSecrets.
nlohmann::json ObjectJson(CVXObject& object, bool showSecrets);

// One line of output, keys in the order given; bytes that are not UTF-8 are replaced.
void PrintJson(const nlohmann::ordered_json& line);

// A table's command, ready to be driven: the plug-in loaded, the host settings set, the
// table's command taken from the edition's list with its scale and task command object set.
class LoadedTable {
 public:
  explicit LoadedTable(const TableOptions& options);
  ~LoadedTable();
  LoadedTable(const LoadedTable&) = delete;
  LoadedTable& operator=(const LoadedTable&) = delete;

  const TableOptions& options() const { return m_options; }
  // Changes the control value of the callbacks, the packages and the task command object.
  void Control(int control);
  const TableDefinition& table() const { return *m_table; }
  CVXCommandExecutor& command() const { return *m_command; }

  // Sends a named callback to the command as the host does; null when it did not answer.
  std::unique_ptr<_SCBCommonOutData> Call(const char* name, void** params, int count) const;
  // The package the host frames around records for this table, with the scale's type.
  std::vector<uint8_t> Package(const std::vector<unsigned char*>& records, int recordLength) const;

 private:
  TableOptions m_options;
  const TableDefinition* m_table;
  std::unique_ptr<Plugin> m_plugin;
  std::unique_ptr<ExecutorHandle> m_executor;
  std::unique_ptr<CVXWeighnetScale> m_scale;
  std::unique_ptr<CVXObjectCommand> m_taskCommand;
  CVXCommandExecutor* m_command = nullptr;
  // The host settings before this command was made, given back after it.
  std::string m_savedCharset;
  int m_savedDecimalDigits;
};

// One run of a table's driver: its command, and the sink that takes what the driver makes.
class TableRun {
 public:
  TableRun(const LoadedTable& command, TableSink& sink) : m_command(command), m_sink(sink) {}

  const TableOptions& options() const { return m_command.options(); }
  const TableDefinition& table() const { return m_command.table(); }
  CVXCommandExecutor& command() const { return m_command.command(); }
  std::unique_ptr<_SCBCommonOutData> Call(const char* name, void** params, int count) const {
    return m_command.Call(name, params, count);
  }
  std::vector<uint8_t> Package(const std::vector<unsigned char*>& records, int recordLength) const {
    return m_command.Package(records, recordLength);
  }

  // Whether the sink reads the lines of Emit and EmitText; when not, a driver may give empty ones.
  bool TakesLines() const { return m_sink.TakesLines(); }
  // A driver's package, with the line that prints it.
  void Emit(const nlohmann::ordered_json& line, const PackageOut& out) const;
  // The same with the line already written as one JSON object.
  void EmitText(const std::string& line, const PackageOut& out) const { m_sink.Package(out, line); }
  // An object the command made of a record.
  void Object(CVXObject& object) const { m_sink.Object(object); }

 private:
  const LoadedTable& m_command;
  TableSink& m_sink;
};

// The objects a driver downloads, by index from 0: all of them held at once, or read from the
// input as the driver reaches them, so that a download of any length holds only about a
// package's worth.
class ObjectFeed {
 public:
  virtual ~ObjectFeed() = default;
  // Holds the objects from index `first` on, at least `count` of them unless they end sooner;
  // those before `first` may be let go. False when there is none at `first`.
  virtual bool Hold(size_t first, size_t count) = 0;
  // The objects held, as the host hands a list to the plug-in: held()[0] has index offset().
  std::vector<void*>& held() { return m_held; }
  size_t offset() const { return m_offset; }
  // A held object by its index.
  void* At(size_t index) { return m_held[index - m_offset]; }

 protected:
  std::vector<void*> m_held;
  size_t m_offset = 0;
};

// Objects that are all there already.
class ObjectList final : public ObjectFeed {
 public:
  explicit ObjectList(std::vector<void*> objects) { m_held = std::move(objects); }
  bool Hold(size_t first, size_t) override { return first < m_held.size(); }
};

// The objects of the input's JSON array, made as the driver reaches them. Throws InputError
// naming the input and the entry that is not one of the table's objects.
class ObjectStream final : public ObjectFeed {
 public:
  ObjectStream(const TableOptions& options, const ObjectKind& kind);
  bool Hold(size_t first, size_t count) override;
  // The object of a held index as n27 owns it.
  CVXObject& Owned(size_t index) { return *m_owned[index - m_offset]; }

 private:
  bool ReadOne();

  JsonArrayReader m_reader;
  ObjectKind m_kind;
  std::vector<std::unique_ptr<CVXObject>> m_owned;  // beside m_held
  bool m_ended = false;
};

using EncodeDriver = std::function<void(TableRun& run, ObjectFeed& objects)>;
// record: the bytes of input line `line` (counted from 1).
using DecodeDriver = std::function<void(TableRun& run, std::span<const uint8_t> record, size_t line)>;
using DefaultDriver = std::function<void(TableRun& run)>;

// The host's download of an ordinary table: list callbacks from start index 0, each answer
// framed into a package. Line: {"start","result","length","records":[hex…],"package":hex}.
void ListDownload(TableRun& run, ObjectFeed& objects);
// One "ConvertLegacyStructDataToScaleData" per object with the given second parameter.
// Line: {"index","result","length","record":hex}; a refused object prints its result alone.
void ObjectDownload(TableRun& run, ObjectFeed& objects, int secondParameter);
// "ConvertLegacyScaleDataToStructData" on one record; prints the object made, as JSON.
void RecordUpload(TableRun& run, std::span<const uint8_t> record, size_t line);
// "ConvertLegacyDefaultDataToScaleData" with the control value. Line: {"result","length","record":hex}.
void DefaultDownload(TableRun& run);

// One object through "ConvertLegacyStructDataToScaleData", its second parameter the key
// parameter or the control value as the table takes it: the record made (none when refused)
// and the result; answered false when the command converts no single objects.
struct ObjectRecord {
  bool answered = false;
  int result = 0;
  std::vector<uint8_t> bytes;
};
ObjectRecord ConvertObject(const LoadedTable& table, CVXObject& object);
// The object the command reads back from a record ("ConvertLegacyScaleDataToStructData");
// null when the table does not read back.
std::unique_ptr<CVXObject> ReadBackRecord(const LoadedTable& table, std::vector<uint8_t> record);

struct TableDefinition {
  std::string name;
  ObjectKind objects;
  EncodeDriver encode = ListDownload;
  DecodeDriver decodeRecord = RecordUpload;
  DefaultDriver defaultRecord = DefaultDownload;
  // Sample objects under samples/ that `n27 demo` downloads; empty: none.
  std::string sample;
  // The control value the demo downloads them with (heading texts travel only with 1).
  int sampleControl = 0;
  // The preset key parameter the demo sends them with.
  int sampleParam = 0;
  // The command makes no default record: the host clears the table with its own one zero
  // byte under the clear control value.
  bool clearedByHost = false;
  // The object conversion takes the key parameter (--param) instead of the control value.
  bool keyParameter = false;
  // The width of the key that names the table's records on the scale, the first field of its
  // record layout (the widest of the editions); 0 for a record that carries none. A read
  // takes no more records than such a key can name.
  size_t keyBytes = 0;
};

// The groups of tables, each from its own file.
std::vector<TableDefinition> ItemTables();     // tables_items.cpp
std::vector<TableDefinition> PricingTables();  // tables_pricing.cpp
std::vector<TableDefinition> StoreTables();    // tables_store.cpp
// Every table of the groups, by name.
std::vector<const TableDefinition*> AllTables();
// Their names, in order.
std::vector<std::string> TableNames();
// Throws InputError listing the known tables when name is not one of them.
const TableDefinition& FindTable(const std::string& name);

// Adds --table, --edition, --control, --decimal-digits, --charset, --scale and --param.
void AddTableOptions(CLI::App& subcommand, TableOptions& options);

// The edition name as the factories take it: null for the standard edition. Throws
// InputError for an edition that does not exist.
const char* EditionArgument(const std::string& edition);

// The input's JSON array as new host objects of the table's class, all at once; throws
// InputError naming the input and the entry that is not one.
std::vector<std::unique_ptr<CVXObject>> ReadObjects(const TableOptions& options, const ObjectKind& kind);

// Throws InputError when the charset is none of the host's (COsEncoding::CharsetNames).
void CheckCharset(const std::string& charset);
// Why a charset is refused, with the list of those the host converts.
std::string CharsetRefusal();

// Runs `n27 encode`: the input's JSON array of host objects through the table's encode driver.
void Encode(const TableOptions& options);

// Prints the edition's command list, one command a line: class, log name, table name,
// scale table code, record size, maximum records per package, flag bytes.
void PrintCommandList(const std::string& edition);

// The transfer-data executor's answer to "GenerateCommandList": its own list.
const std::vector<CVXCommandExecutor*>& GenerateCommandList(CVXScaleExecutor& executor);

}  // namespace n27
