// n27 transfer: the subcommand around SendTable and ReadTable (transfer.h).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "driver/cancel.h"
#include "driver/input_files.h"
#include "n27/cli.h"
#include "n27/configured_scale.h"
#include "driver/names.h"
#include "driver/progress.h"
#include "driver/scale_session.h"
#include "n27/subcommands.h"
#include "driver/tables.h"
#include "driver/transfer.h"
#include "driver/output.h"

namespace n27 {
namespace {

struct TransferOptions {
  TableOptions table;
  ScaleOptions scale;
  ConfiguredScale configured;
  std::string op;
  std::string out;  // a read's objects as a JSON array; empty: JSON lines on stdout
};

// The keys must match the list --op is checked against, because RunTransfer looks them up with
// at(), which throws on an unknown word.
const std::map<std::string, TransferOp>& Operations() {
  static const std::map<std::string, TransferOp> kOperations = {
      {"write", TransferOp::Write}, {"delete", TransferOp::Delete}, {"clear", TransferOp::Clear}, {"read", TransferOp::Read}};
  return kOperations;
}

// A read's objects as a JSON array, written as they arrive into a temporary beside the file
// and renamed over it once the read is whole; a read that fails leaves the file as it was
// and removes the temporary.
class ObjectsFile {
 public:
  explicit ObjectsFile(const std::string& path)
      : m_path(path), m_temporary(path + ".n27-partial"), m_file(FilePath(m_temporary), std::ios::binary | std::ios::trunc) {
    m_file << "[\n";
    Check();
    CancelScope::RemoveOnAbort(PathText(std::filesystem::absolute(FilePath(m_temporary))));
  }
  ~ObjectsFile() {
    CancelScope::RemoveOnAbort("");
    if (m_committed) return;
    m_file.close();
    std::error_code ignored;
    std::filesystem::remove(FilePath(m_temporary), ignored);
  }
  ObjectsFile(const ObjectsFile&) = delete;
  ObjectsFile& operator=(const ObjectsFile&) = delete;

  void Add(const nlohmann::json& object) {
    m_file << (m_objects++ == 0 ? "" : ",\n") << object.dump();
    Check();
  }
  void Commit() {
    m_file << (m_objects == 0 ? "" : "\n") << "]\n";
    m_file.close();
    Check();
    std::error_code error;
    std::filesystem::rename(FilePath(m_temporary), FilePath(m_path), error);
    if (error) throw InputError("--out " + m_path + ": cannot replace it: " + error.message());
    m_committed = true;
  }

 private:
  void Check() const {
    if (m_file.fail()) throw InputError("--out " + m_path + ": cannot write " + m_temporary);
  }
  std::string m_path;
  std::string m_temporary;
  std::ofstream m_file;
  size_t m_objects = 0;
  bool m_committed = false;
};

void RunTransfer(const TransferOptions& options) {
  const TransferOp op = Operations().at(options.op);
  const ScaleTarget target = options.configured.Resolve(options.scale);
  const ScaleAddress address = ParseScaleAddress(target.options.scale);
  target.options.Apply();
  TableOptions table = options.table;
  target.ApplyTo(table);
  LoadedTable command(table);
  // Objects are read and checked before anything is sent.
  std::vector<std::unique_ptr<CVXObject>> objects;
  if (op == TransferOp::Write || op == TransferOp::Delete) objects = ReadObjects(table, command.table().objects);
  else if (!table.input.empty()) throw InputError(options.op + " takes no FILE");
  if (op != TransferOp::Read && !options.out.empty()) throw InputError("--out is for --op read");
  std::vector<void*> hostObjects;
  for (const auto& object : objects) hostObjects.push_back(command.table().objects.toHost(object.get()));

  CancelScope cancel;
  FrameTrace trace(options.scale.trace);
  ScaleLink link(address, trace);
  // A read's objects go to the file as they arrive, renamed over it once the read is whole;
  // as JSON lines on stdout they go out once the read is whole, so that a read that fails
  // prints no result (a table's key bounds what is held).
  std::optional<ObjectsFile> file;
  if (op == TransferOp::Read && !options.out.empty()) file.emplace(options.out);
  ProgressBar bar("transfer " + options.table.table + " " + options.op, hostObjects.size());
  const TransferProgress progress = [&](size_t done, size_t) { bar.Advance(done); };
  size_t read = 0;
  std::string lines;
  const ReadObjectSink readObject = [&](const nlohmann::json& object) {
    ++read;
    if (file) file->Add(object);
    else lines += object.dump() + "\n";
  };
  TransferResult result;
  try {
    result = op == TransferOp::Read ? ReadTable(command, link, readObject, progress)
                                    : SendTable(command, op, link, hostObjects, progress);
    if (file) file->Commit();
    std::fwrite(lines.data(), 1, lines.size(), stdout);
  } catch (const std::exception&) {
    bar.Finish("failed");
    throw;
  }
  bar.Finish("done");
  nlohmann::ordered_json summary = {{"table", options.table.table},
                                    {"op", options.op},
                                    {"objects", op == TransferOp::Read ? read : hostObjects.size()},
                                    {"packages", result.packages},
                                    {"records", result.records},
                                    {"noRecord", result.noRecord},
                                    {"resends", result.resends}};
  // The scale alone knows how many records it holds: a read says how many came and how the
  // scale ended it.
  if (op == TransferOp::Read) {
    summary["ended"] = result.readEnd == ReadEnd::EndOfData ? "end of data" : "no record";
    Note("n27 transfer: " + options.table.table + ": " + std::to_string(read) + " records read; " + ReadEndWords(result.readEnd));
  }
  std::printf("%s\n", nlohmann::ordered_json{{"summary", summary}}.dump().c_str());
  std::fflush(stdout);
  if (result.noRecord > 0) throw ExitStatus{1};
}

}  // namespace

void AddTransferSubcommand(CLI::App& app) {
  auto options = std::make_shared<TransferOptions>();
  CLI::App* sub = app.add_subcommand("transfer", "write, delete, clear or read a table on a scale through its table command");
  sub->add_option("--table", options->table.table, "table name as its command reports it")->required();
  sub->add_option("--op", options->op, "write, delete, clear or read")->required()->check(CLI::IsMember({"write", "delete", "clear", "read"}));
  CLI::Option* edition = AddEditionOption(*sub, options->table.edition);
  CLI::Option* digits =
      sub->add_option("--decimal-digits", options->table.decimalDigits, "the host's decimal digits setting (default 2)")
          ->check(CLI::Range(kMinDecimalDigits, kMaxDecimalDigits));
  CLI::Option* charset =
      sub->add_option("--charset", options->table.charset, "the host's system charset, one of those it converts (default CP1252)");
  sub->add_option("--param", options->table.param, "the integer parameter of the preset key callback (default 0)")
      ->check(CLI::Range(0, kMaxKeyParameter));
  options->scale.AddTo(*sub, false);
  options->configured.AddTo(*sub, {edition, digits, charset});
  sub->add_option("--out", options->out, "read: write the objects to FILE as a JSON array (replaced atomically)");
  sub->add_flag("--show-secrets", options->table.showSecrets, "read: print passwords as the records hold them");
  sub->add_option("FILE", options->table.input, "write, delete: JSON array of the table's host objects (default: stdin)");
  sub->callback([options] { RunTransfer(*options); });
}

}  // namespace n27
