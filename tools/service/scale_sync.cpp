#include "service/scale_sync.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "driver/errors.h"
#include "driver/host_task.h"
#include "driver/scale_link.h"
#include "driver/tables.h"
#include "driver/transfer.h"
#include "vxhost/object_json.h"
#include "vxhost/settings.h"

namespace n27 {
namespace {

// Changes of one table fetched and sent at a time: a sync of any backlog holds about this many
// objects and their packages.
constexpr size_t kChangesAtOnce = 2000;
// Reads kept for the scales that come to the same changes later: enough for scales a few runs
// of changes apart.
constexpr size_t kSharedReads = 8;
// How long an acknowledgement looks for its commit before it sleeps: about two commits.
constexpr auto kLookBeforeSleeping = std::chrono::microseconds(200);

// A package ready for the scale, and the revision its acknowledgement lets the scale's
// acknowledged revision move to.
struct ReadyPackage {
  std::vector<uint8_t> bytes;
  std::string what;
  int64_t acknowledges = 0;
  size_t records = 0;
};

class PackagesMade final : public TableSink {
 public:
  explicit PackagesMade(std::vector<ReadyPackage>& packages, std::span<const MasterObject> rows, size_t& noRecord)
      : m_packages(packages), m_rows(rows), m_noRecord(noRecord) {}

  void Package(const PackageOut& out, const std::string&) override {
    if (out.package.empty()) {
      ++m_noRecord;
      return;
    }
    // A package of a special price's items may be followed by more of the same price: it
    // acknowledges the objects before that price only; the last one, the run's end.
    const size_t whole = out.itemStart >= 0 ? out.start : out.start + static_cast<size_t>(out.records);
    const int64_t acknowledges = whole == 0 ? 0 : m_rows[std::min(whole, m_rows.size()) - 1].revision;
    m_packages.push_back({out.package, m_rows.front().table + ": the package from index " + std::to_string(out.start), acknowledges,
                          static_cast<size_t>(out.records)});
  }

 private:
  std::vector<ReadyPackage>& m_packages;
  std::span<const MasterObject> m_rows;
  size_t& m_noRecord;
};

}  // namespace

std::shared_ptr<const std::vector<MasterObject>> SharedMasterStore::Since(int64_t revision, const std::string& table,
                                                                          size_t limit) {
  std::lock_guard<std::mutex> lock(m_readMutex);
  // Every change takes a revision, so a store at the same last revision gives the same rows.
  const int64_t last = m_reader.LastRevision();
  if (last != m_readsAt) {
    m_reads.clear();
    m_readsAt = last;
  }
  const ReadKey key{table, revision, limit};
  for (const SharedRead& read : m_reads)
    if (read.key == key) return read.rows;
  auto rows = std::make_shared<const std::vector<MasterObject>>(m_reader.Since(revision, table, limit));
  m_reads.push_front({key, rows});
  if (m_reads.size() > kSharedReads) m_reads.pop_back();
  return rows;
}

int64_t SharedMasterStore::Acknowledged(const std::string& scale, const std::string& table) {
  std::lock_guard<std::mutex> lock(m_readMutex);
  return m_reader.Acknowledged(scale, table);
}

void SharedMasterStore::Acknowledge(const std::string& scale, const std::string& table, int64_t revision) {
  std::unique_lock<std::mutex> lock(m_batchMutex);
  const std::shared_ptr<AcknowledgeBatch> mine = m_filling;
  mine->acknowledgements.push_back({scale, table, revision});
  // Its batch committed, or the commit before it done and this thread to commit it. A commit
  // takes tens of microseconds, about what waking a sleeping thread takes here, so it looks a
  // little while before it sleeps.
  const auto ready = [&] { return mine->committed || !m_committing; };
  if (!ready()) {
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + kLookBeforeSleeping;
    while (!ready() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    lock.lock();
  }
  mine->changed.wait(lock, ready);
  if (!mine->committed) {
    // This thread commits the batch being filled: its own acknowledgement with those that
    // came while the last commit ran.
    m_filling = std::make_shared<AcknowledgeBatch>();
    m_committing = true;
    lock.unlock();
    try {
      With([&](MasterStore& store) { store.Acknowledge(mine->acknowledgements); });
    } catch (...) {
      mine->failure = std::current_exception();
    }
    lock.lock();
    mine->committed = true;
    m_committing = false;
    mine->changed.notify_all();
    // One of those that came meanwhile commits theirs.
    m_filling->changed.notify_one();
  }
  if (mine->failure) std::rethrow_exception(mine->failure);
}

TableOptions OptionsFor(const ScaleEntry& scale, const std::string& table, TransferOp op) {
  TableOptions options;
  options.table = table;
  options.edition = scale.edition;
  options.control = ControlOf(op);
  options.charset = scale.charset;
  options.scale = scale.object.dump();
  if (const auto digits = scale.object.find("DecimalDigits"); digits != scale.object.end() && digits->is_number_integer())
    options.decimalDigits = digits->get<int>();
  return options;
}

namespace {

// The packages that write (or delete by key) a run of rows of one table, made by the
// table's command with the scale's settings.
std::vector<ReadyPackage> MakePackages(const ScaleEntry& scale, std::span<const MasterObject> rows, TransferOp op, size_t& noRecord) {
  LoadedTable command(OptionsFor(scale, rows.front().table, op));
  std::vector<std::unique_ptr<CVXObject>> objects;
  std::vector<void*> hostObjects;
  for (const MasterObject& row : rows) {
    objects.emplace_back(command.table().objects.create());
    std::string error;
    if (!vxjson::FromJson(row.object, *objects.back(), &error))
      throw InputError(row.table + " " + row.key + ": the stored object is not one: " + error);
    hostObjects.push_back(command.table().objects.toHost(objects.back().get()));
  }
  std::vector<ReadyPackage> packages;
  PackagesMade made(packages, rows, noRecord);
  TableRun run(command, made);
  ObjectList list(hostObjects);
  command.table().encode(run, list);
  if (!packages.empty()) packages.back().acknowledges = rows.back().revision;
  return packages;
}

// Sends the packages, each acknowledged before the next and before the scale's revision
// moves past it. False when stopped between two packages.
bool SendPackages(const ScaleEntry& scale, const std::string& table, std::vector<ReadyPackage>& packages, ScaleLink& link,
                  SharedMasterStore& store, const std::atomic<bool>& stop, SyncResult& result, DurationHistogram* roundTrips) {
  for (ReadyPackage& package : packages) {
    if (stop) return false;
    const auto sent = std::chrono::steady_clock::now();
    link.Exchange(package.bytes, package.what);
    if (roundTrips != nullptr) roundTrips->Add(std::chrono::steady_clock::now() - sent);
    ++result.packages;
    store.Acknowledge(scale.name, table, package.acknowledges);
  }
  return true;
}

// The store keys an object by its key record's bytes in hex when its table has key records.
bool IsKeyRecord(const std::string& key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

SyncResult SyncScale(const ScaleEntry& scale, SharedMasterStore& store, const std::atomic<bool>& stop, DurationHistogram* roundTrips) {
  // The scale's packages are made with its own charset and digits, beside other scales'.
  const CThreadSettings ownSettings;
  SyncResult result;
  FrameTrace noTrace("");
  std::optional<ScaleLink> link;
  for (const std::string& table : scale.tables) {
    // Read once: from then on this sync is what moves it.
    int64_t acknowledged = store.Acknowledged(scale.name, table);
    for (;;) {
      if (stop) return result;
      const std::shared_ptr<const std::vector<MasterObject>> read = store.Since(acknowledged, table, kChangesAtOnce);
      const std::vector<MasterObject>& rows = *read;
      if (rows.empty()) break;
      // Runs of writes and of removals, in revision order.
      for (size_t first = 0; first < rows.size();) {
        size_t end = first;
        while (end < rows.size() && rows[end].removed == rows[first].removed) ++end;
        const std::span<const MasterObject> run(rows.data() + first, end - first);
        const TransferOp op = run.front().removed ? TransferOp::Delete : TransferOp::Write;
        // A table with no key record of its own keys its objects by a field or a position:
        // the scale has no record to delete them by, so a removal is passed over.
        std::vector<ReadyPackage> packages;
        if (op == TransferOp::Write || IsKeyRecord(run.front().key)) packages = MakePackages(scale, run, op, result.noRecord);
        if (!link) link.emplace(ScaleAddress{scale.host, scale.port}, noTrace);
        if (!SendPackages(scale, table, packages, *link, store, stop, result, roundTrips)) return result;
        // Objects that made no record are passed over with the rest of the run.
        store.Acknowledge(scale.name, table, run.back().revision);
        acknowledged = run.back().revision;
        result.objects += run.size();
        first = end;
      }
    }
  }
  return result;
}

}  // namespace n27
