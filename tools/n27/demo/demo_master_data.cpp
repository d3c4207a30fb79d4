// Demo part: every sample table of the edition written to the scale, read back where the
// table reads back and compared object by object with what was sent; then two item entries
// deleted by key and the read-back showing them gone.
#include <cstdio>
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "n27/demo/demo_session.h"
#include "driver/hex.h"
#include "driver/progress.h"
#include "driver/record_compare.h"
#include "n27/subcommands.h"
#include "driver/transfer.h"
#include "vxhost/common.h"
#include "vxhost/object_json.h"
#include "vxhost/os.h"
#include "vxhost/settings.h"

namespace n27 {
namespace {

constexpr size_t kDetailsShown = 3;  // cut or failed objects named per table without --verbose
constexpr size_t kItemsDeleted = 2;

// What the scale should hold for a sent object: the object its own record reads back as
// (the record's cuts applied), and the key record that names its entry.
struct Expected {
  nlohmann::json object;
  std::string key;
};

std::set<std::string> ListedTables(const std::string& edition) {
  Plugin plugin(Plugin::DefaultPath());
  ExecutorHandle executor(plugin, plugin.LoadTD(EditionArgument(edition)));
  std::set<std::string> tables;
  for (const CVXCommandExecutor* command : GenerateCommandList(*executor.get())) tables.insert(command->TableName());
  return tables;
}

// The first record of the first package the table's encode driver makes of one object.
class FirstRecord final : public TableSink {
 public:
  void Package(const PackageOut& out, const std::string&) override {
    if (!record.empty() || out.package.empty()) return;
    const std::span<const uint8_t> frame(out.package);
    const size_t length = vxframe::GetU16(frame, vxframe::kOffsetRecordLength);
    if (frame.size() >= vxframe::kHeaderSize + length) record.assign(frame.begin() + vxframe::kHeaderSize, frame.begin() + vxframe::kHeaderSize + length);
  }
  std::vector<uint8_t> record;
};

std::vector<uint8_t> RecordOf(LoadedTable& command, void* object, int control) {
  command.Control(control);
  FirstRecord first;
  TableRun run(command, first);
  ObjectList one({object});
  command.table().encode(run, one);
  return first.record;
}

// The object the table's command makes of a record, in its JSON form as a read gives it.
class MadeObject final : public TableSink {
 public:
  explicit MadeObject(bool showSecrets) : m_showSecrets(showSecrets) {}
  void Object(CVXObject& object) override { made = ObjectJson(object, m_showSecrets); }
  nlohmann::json made;

 private:
  bool m_showSecrets;
};

nlohmann::json ObjectOf(const LoadedTable& command, std::span<const uint8_t> record) {
  MadeObject object(command.options().showSecrets);
  TableRun run(command, object);
  command.table().decodeRecord(run, record, 0);
  return object.made;
}

std::vector<Expected> ExpectedOnScale(LoadedTable& command, const std::vector<void*>& objects) {
  std::vector<Expected> expected;
  for (void* object : objects) {
    const std::vector<uint8_t> record = RecordOf(command, object, ControlOf(TransferOp::Write));
    expected.push_back({ObjectOf(command, record), ToHex(RecordOf(command, object, ControlOf(TransferOp::Delete)))});
  }
  return expected;
}

// "Descriptions[0].Text (cut), UnitID (kept in the record's own form)".
std::string Named(const std::vector<FieldChange>& changes) {
  std::string text;
  for (const FieldChange& change : changes) text += (text.empty() ? "" : ", ") + change.field + " (" + FieldChangeWord(change.kind) + ")";
  return text;
}

class TableCheck {
 public:
  TableCheck(DemoSession& session, DemoTableRow& row)
      : m_session(session), m_row(row), m_charset(CGeneralSettings::GetInstance()->SysCharset()) {}

  // Sent objects against the objects read back: equal, cut as the record cuts, or failed.
  void Compare(const std::vector<nlohmann::json>& sent, const std::vector<Expected>& expected, const std::vector<nlohmann::json>& read) {
    std::map<std::string, size_t> lastOfKey;
    for (size_t i = 0; i < expected.size(); ++i) lastOfKey[expected[i].key] = i;
    std::vector<bool> used(read.size(), false);
    for (size_t i = 0; i < expected.size(); ++i) {
      const size_t last = lastOfKey[expected[i].key];
      if (last != i) {
        ++m_row.cut;
        Detail("[" + std::to_string(i) + "] replaced on the scale by [" + std::to_string(last) + "], whose record has the same key");
        continue;
      }
      const size_t found = Find(read, used, expected[i].object);
      if (found == read.size()) {
        ++m_row.failed;
        Detail("[" + std::to_string(i) + "] not read back as its record holds it", true);
        continue;
      }
      used[found] = true;
      const std::vector<FieldChange> cut = ChangesAfterRecord(sent[i], expected[i].object, m_charset, ChangeScope::EveryField);
      if (cut.empty()) {
        ++m_row.equal;
      } else {
        ++m_row.cut;
        Detail("[" + std::to_string(i) + "] cut as its record holds it: " + Named(cut));
      }
    }
    for (size_t r = 0; r < read.size(); ++r) {
      if (used[r]) continue;
      ++m_row.failed;
      Detail("record " + std::to_string(r) + " read back matches no object sent", true);
    }
  }

  void Detail(const std::string& text, bool always = false) {
    if (!always && !m_session.Verbose() && ++m_shown > kDetailsShown) return;
    Note("    " + m_row.table + " " + text);
  }

 private:
  static size_t Find(const std::vector<nlohmann::json>& read, const std::vector<bool>& used, const nlohmann::json& object) {
    for (size_t r = 0; r < read.size(); ++r)
      if (!used[r] && read[r] == object) return r;
    return read.size();
  }
  DemoSession& m_session;
  DemoTableRow& m_row;
  std::string m_charset;  // the texts' charset, which decides what a record can represent
  size_t m_shown = 0;
};

// What a transfer did, with the objects a read made.
struct DemoTransfer {
  TransferResult result;
  std::vector<nlohmann::json> objects;
};

DemoTransfer Run(LoadedTable& command, TransferOp op, ScaleLink& link, const std::vector<void*>& objects, const std::string& title) {
  std::optional<ProgressBar> bar;
  if (COsProgram::IsTerminal(stderr)) bar.emplace(title, op == TransferOp::Read ? 0 : objects.size());
  const TransferProgress progress = [&](size_t done, size_t) {
    if (bar) bar->Advance(done);
  };
  DemoTransfer transfer;
  transfer.result = op == TransferOp::Read
                        ? ReadTable(command, link, [&](const nlohmann::json& object) { transfer.objects.push_back(object); }, progress)
                        : SendTable(command, op, link, objects, progress);
  if (bar) bar->Finish("done");
  return transfer;
}

// Two item entries deleted by key: the read-back has them no more, and the others still.
void DeleteTwoItems(DemoSession& session, LoadedTable& command, ScaleLink& link, const std::vector<void*>& objects,
                    const std::vector<Expected>& expected, size_t before, DemoTableRow& row) {
  if (objects.size() < kItemsDeleted) return;
  const std::vector<void*> doomed(objects.begin(), objects.begin() + kItemsDeleted);
  Run(command, TransferOp::Delete, link, doomed, row.table + " delete");
  const DemoTransfer after = Run(command, TransferOp::Read, link, {}, row.table + " read");
  size_t gone = 0;
  for (size_t i = 0; i < kItemsDeleted; ++i)
    if (std::find(after.objects.begin(), after.objects.end(), expected[i].object) == after.objects.end()) ++gone;
  const bool held = gone == kItemsDeleted && after.objects.size() + kItemsDeleted == before;
  if (held) row.deleted = kItemsDeleted;
  else row.failed += kItemsDeleted - std::min(gone, kItemsDeleted);
  session.Check(held, row.table + ": entries [0] and [1] deleted by key; " + std::to_string(after.objects.size()) + " of " +
                          std::to_string(before) + " read back, the deleted ones gone");
}

void DemoTable(DemoSession& session, ScaleLink& link, const TableDefinition& table, const DemoContext& context) {
  TableOptions options;
  options.table = table.name;
  options.edition = context.edition;
  options.input = context.samples + "/" + table.sample;
  options.param = table.sampleParam;
  LoadedTable command(options);
  const std::vector<std::unique_ptr<CVXObject>> owned = ReadObjects(options, table.objects);
  std::vector<void*> objects;
  std::vector<nlohmann::json> sent;
  for (const auto& object : owned) {
    objects.push_back(table.objects.toHost(object.get()));
    sent.push_back(vxjson::ToJson(*object));
  }
  DemoTableRow& row = session.AddTable(table.name);
  row.sent = objects.size();
  row.readsBack = ReadsBack(command);
  const std::vector<Expected> expected = row.readsBack ? ExpectedOnScale(command, objects) : std::vector<Expected>{};
  const DemoTransfer written = Run(command, TransferOp::Write, link, objects, table.name + " write");
  std::string line = table.name + ": " + std::to_string(objects.size()) + " objects from " + table.sample + " written in " +
                     std::to_string(written.result.packages) + " packages";
  if (!row.readsBack) {
    session.Check(true, line + " (the table is not read back)");
    return;
  }
  const DemoTransfer read = Run(command, TransferOp::Read, link, {}, table.name + " read");
  TableCheck check(session, row);
  check.Compare(sent, expected, read.objects);
  session.Check(row.failed == 0, line + "; " + std::to_string(read.objects.size()) + " read back: " + std::to_string(row.equal) +
                                     " equal, " + std::to_string(row.cut) + " cut as their records hold them, " +
                                     std::to_string(row.failed) + " failed");
  if (table.name == "Item") DeleteTwoItems(session, command, link, objects, expected, read.objects.size(), row);
}

}  // namespace

void DemoMasterData(const DemoContext& context) {
  DemoSession& session = *context.session;
  const std::set<std::string> listed = ListedTables(context.edition);
  ScaleLink link(session.Address(), session.Trace());
  for (const TableDefinition* table : AllTables()) {
    if (table->sample.empty()) continue;
    if (listed.count(table->name) == 0) {
      Note("  " + table->name + ": this edition lists no " + table->name + " command");
      continue;
    }
    DemoTable(session, link, *table, context);
  }
}

}  // namespace n27
