// n27 hq: head office of a chain of stores, on PostgreSQL. `hq init` makes or upgrades its
// tables; `hq import` writes master data for every store or a group of them, read and checked
// as `n27 import` does, each change under the next revision, and tells the stores.
#include <memory>
#include <string>

#include "n27/cli.h"
#include "n27/subcommands.h"
#include "service/master_import.h"
#if defined(VX_WITH_CHAIN)
#include "service/head_office.h"
#include "service/pg_connection.h"
#endif

namespace n27 {
namespace {

struct HqOptions {
  std::string db;
  std::string scope;  // empty: every store
  ImportRequest request;
};

#if defined(VX_WITH_CHAIN)
void Init(const HqOptions& options) {
  PgConnection connection(options.db);
  const int64_t before = InitHeadOffice(connection);
  PrintLine(
      nlohmann::ordered_json{{"headOffice", connection.Url()}, {"schema", HeadOfficeSchemaVersion()}, {"before", before}}.dump());
}

void Import(const HqOptions& options) {
  // Head office keys and checks objects as a store of the standard edition with the store's
  // default charset does: the editions' key records agree.
  StoreConfig headOffice;
  headOffice.path = "head office";
  PreparedImport prepared = PrepareImport(headOffice, options.request);
  if (options.request.strict && prepared.cut) {
    PrintImportLines(prepared.report);
    Note("n27 hq import: nothing written: --strict and a scale would cut objects");
    throw ExitStatus{1};
  }
  PgConnection connection(options.db);
  CheckHeadOfficeSchema(connection);
  const HeadOfficeImport written = ImportAtHeadOffice(connection, options.scope, prepared.tables);
  for (size_t i = 0; i < written.counts.size(); ++i) prepared.report.tables[i].counts = written.counts[i];
  prepared.report.written = true;
  const bool cut = PrintImportLines(prepared.report);
  PrintLine(nlohmann::ordered_json{
      {"summary", "hq import"}, {"scope", options.scope}, {"revision", written.revision}, {"stores", written.stores}}
                .dump());
  if (cut) throw ExitStatus{1};
}
#else
[[noreturn]] void Unavailable(const HqOptions&) {
  throw InputError("n27 hq: this build of n27 has no PostgreSQL client, so it cannot reach head office (run n27 hq on Linux)");
}
void (*const Init)(const HqOptions&) = Unavailable;
void (*const Import)(const HqOptions&) = Unavailable;
#endif

}  // namespace

void AddHqSubcommand(CLI::App& app) {
  auto options = std::make_shared<HqOptions>();
  CLI::App* hq =
      app.add_subcommand("hq", "head office of a chain of stores (PostgreSQL): its tables, and master data for the stores");
  hq->require_subcommand(1);
  CLI::App* init = hq->add_subcommand("init", "make head office's tables, or upgrade them to this version");
  init->add_option("--db", options->db, "head office's URL, postgresql://HOST/DATABASE (a password goes in a passfile)")
      ->required();
  init->callback([options] { Init(*options); });
  CLI::App* import = hq->add_subcommand("import", "master data (JSON arrays of host objects) for the stores, in one transaction");
  import->add_option("--db", options->db, "head office's URL, postgresql://HOST/DATABASE (a password goes in a passfile)")
      ->required();
  import->add_option("--scope", options->scope, "only the stores of this group (default: every store)");
  import->add_option("--table", options->request.table, "the table of FILE (default: from its name)");
  import->add_option("FILE", options->request.input, "a JSON array of a table's objects, or a folder of one such file a table")
      ->required();
  import->add_flag("--replace", options->request.replace,
                   "remove the scope's objects of each table imported that the import does not hold");
  import->add_flag("--strict", options->request.strict, "write nothing when a scale would cut an object (exit 1)");
  import->callback([options] { Import(*options);
});
}  // namespace n27

}  // namespace n27
