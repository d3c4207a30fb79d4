// n27 transfer: the subcommand around Transfer (transfer.h).
#include <cstdio>
#include <memory>

#include "driver/cancel.h"
#include "n27/cli.h"
#include "driver/input.h"
#include "driver/progress.h"
#include "driver/scale_session.h"
#include "n27/subcommands.h"
#include "driver/transfer.h"
#include "vxhost/os.h"

namespace n27 {
namespace {

struct TransferOptions {
  TableOptions table;
  ScaleOptions scale;
  std::string op;
  std::string out;  // a read's objects as a JSON array; empty: JSON lines on stdout
};

const std::map<std::string, TransferOp>& Operations() {
  static const std::map<std::string, TransferOp> kOperations = {
      {"write", TransferOp::Write}, {"delete", TransferOp::Delete}, {"clear", TransferOp::Clear}, {"read", TransferOp::Read}};
  return kOperations;
}

void WriteObjectsFile(const std::string& path, const std::vector<nlohmann::json>& objects) {
  std::string text = "[\n";
  for (size_t i = 0; i < objects.size(); ++i) text += objects[i].dump() + (i + 1 < objects.size() ? ",\n" : "\n");
  text += "]\n";
  int64_t written = 0;
  if (COsFile::Write(path.c_str(), "wb", reinterpret_cast<const unsigned char*>(text.data()), static_cast<int64_t>(text.size()),
                     &written) != 0)
    throw InputError("--out " + path + ": cannot write it");
}

void RunTransfer(const TransferOptions& options) {
  const TransferOp op = Operations().at(options.op);
  const ScaleAddress address = ParseScaleAddress(options.scale.scale);
  options.scale.Apply();
  TableRun run(options.table);
  // Objects are read and checked before anything is sent.
  std::vector<std::unique_ptr<CVXObject>> objects;
  if (op == TransferOp::Write || op == TransferOp::Delete) objects = ReadObjects(options.table, run.table().objects);
  else if (!options.table.input.empty()) throw InputError(options.op + " takes no FILE");
  if (op != TransferOp::Read && !options.out.empty()) throw InputError("--out is for --op read");
  std::vector<void*> hostObjects;
  for (const auto& object : objects) hostObjects.push_back(run.table().objects.toHost(object.get()));

  CancelScope cancel;
  FrameTrace trace(options.scale.trace);
  ScaleLink link(address, trace);
  ProgressBar bar("transfer " + options.table.table + " " + options.op, hostObjects.size());
  TransferResult result;
  try {
    result = Transfer(run, op, link, hostObjects, [&](size_t done, size_t) { bar.Advance(done); });
  } catch (const std::exception&) {
    bar.Finish("failed");
    throw;
  }
  bar.Finish("done");
  if (op == TransferOp::Read) {
    if (options.out.empty()) {
      for (const nlohmann::json& object : result.objects) std::printf("%s\n", object.dump().c_str());
    } else {
      WriteObjectsFile(options.out, result.objects);
    }
  }
  const nlohmann::ordered_json summary = {
      {"summary",
       {{"table", options.table.table}, {"op", options.op}, {"objects", op == TransferOp::Read ? result.objects.size() : hostObjects.size()}, {"packages", result.packages},
        {"records", result.records}, {"noRecord", result.noRecord}, {"resends", result.resends}}}};
  std::printf("%s\n", summary.dump().c_str());
  std::fflush(stdout);
  if (result.noRecord > 0) throw ExitStatus{1};
}

}  // namespace

void AddTransferSubcommand(CLI::App& app) {
  auto options = std::make_shared<TransferOptions>();
  CLI::App* sub = app.add_subcommand("transfer", "write, delete, clear or read a table on a scale through its table command");
  sub->add_option("--table", options->table.table, "table name as its command reports it")->required();
  sub->add_option("--op", options->op, "write, delete, clear or read")->required()->check(CLI::IsMember({"write", "delete", "clear", "read"}));
  sub->add_option("--edition", options->table.edition, "edition: standard (default), Norvale, Brisken");
  sub->add_option("--decimal-digits", options->table.decimalDigits, "the host's decimal digits setting (default 2)");
  sub->add_option("--charset", options->table.charset, "the host's system charset, an iconv name (default CP1252)");
  sub->add_option("--param", options->table.param, "the integer parameter of the preset key callback (default 0)");
  options->scale.AddTo(*sub, false);
  sub->add_option("--out", options->out, "read: write the objects to FILE as a JSON array (replaced atomically)");
  sub->add_flag("--show-secrets", options->table.showSecrets, "read: print passwords as the records hold them");
  sub->add_option("FILE", options->table.input, "write, delete: JSON array of the table's host objects (default: stdin)");
  sub->callback([options] { RunTransfer(*options); });
}

}  // namespace n27
