#include "driver/transfer.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "driver/errors.h"
#include "driver/input_files.h"
#include "driver/object_fields.h"
#include "vxhost/common.h"
#include "vxhost/enums.h"
#include "vxhost/object_json.h"

namespace n27 {
namespace {

constexpr size_t kReadIndexSize = 4;
// A read request names its record by a 4-byte index; the last index is left for the request
// that must find the end of the data.
constexpr uint64_t kMostIndexedRecords = 0xFFFFFFFF;

// The most records a read of the table takes: as many as its key can name, and no more than
// the read's index names. A scale that sends a record past them has not ended the read.
struct ReadBound {
  uint64_t records;
  std::string what;  // "a 1-byte Tare key"
};

ReadBound BoundOf(const TableDefinition& table) {
  if (table.keyBytes == 0 || table.keyBytes >= kReadIndexSize)
    return {kMostIndexedRecords, "the read request's " + std::to_string(kReadIndexSize) + "-byte index"};
  return {uint64_t{1} << (8 * table.keyBytes), "a " + std::to_string(table.keyBytes) + "-byte " + table.name + " key"};
}

std::string PackageName(const LoadedTable& command, const PackageOut& out) {
  std::string name = command.options().table + ": the package from index " + std::to_string(out.start);
  if (out.itemStart >= 0) name += " (its items from " + std::to_string(out.itemStart) + ")";
  return name;
}

// The packages a command is making, a few ahead of the one the scale is acknowledging: the
// command makes them on a thread of its own, so that converting objects and encoding records
// overlap the round trips of the stop-and-wait protocol instead of adding to them. They come
// out in the order made, and what stopped the making (an object the command refused) comes
// out after the packages made before it, as if nothing ran ahead. The bound keeps what is
// held to a few packages, and a sender that stops (the scale failed, the user cancelled)
// stops the making at its next package.
class PackagesAhead {
 public:
  using Making = std::function<void(TableSink& made)>;
  PackagesAhead(size_t most, Making making) : m_most(most), m_maker([this, making = std::move(making)] { Make(making); }) {}
  ~PackagesAhead() {
    {
      std::lock_guard lock(m_mutex);
      m_stopped = true;
    }
    m_changed.notify_all();
    m_maker.join();
  }
  PackagesAhead(const PackagesAhead&) = delete;
  PackagesAhead& operator=(const PackagesAhead&) = delete;

  // The next package made; nothing once all are. Rethrows what stopped the making.
  std::optional<PackageOut> Next() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_ready.empty() || m_finished; });
    if (m_ready.empty()) {
      if (m_failure) std::rethrow_exception(std::exchange(m_failure, nullptr));
      return std::nullopt;
    }
    PackageOut out = std::move(m_ready.front());
    m_ready.pop_front();
    // The maker, waiting while the queue is full, is woken once half of it is taken, to make
    // several packages a wake rather than one.
    const bool refill = m_ready.size() == m_most / 2;
    lock.unlock();
    if (refill) m_changed.notify_all();
    return out;
  }

 private:
  // Unwinds the making when the sender has stopped taking packages.
  struct SenderStopped {};

  class Queued final : public TableSink {
   public:
    explicit Queued(PackagesAhead& ahead) : m_ahead(ahead) {}
    void Package(const PackageOut& out, const std::string&) override { m_ahead.Push(out); }
    bool TakesLines() const override { return false; }

   private:
    PackagesAhead& m_ahead;
  };

  void Push(const PackageOut& out) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_ready.size() < m_most || m_stopped; });
    if (m_stopped) throw SenderStopped{};
    m_ready.push_back(out);
    // The sender waits only on an empty queue.
    const bool first = m_ready.size() == 1;
    lock.unlock();
    if (first) m_changed.notify_all();
  }

  void Make(const Making& making) {
    std::exception_ptr failure;
    try {
      Queued queued(*this);
      making(queued);
    } catch (const SenderStopped&) {
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard lock(m_mutex);
      m_finished = true;
      m_failure = failure;
    }
    m_changed.notify_all();
  }

  const size_t m_most;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<PackageOut> m_ready;
  bool m_finished = false;  // by the maker: no package comes after those ready
  bool m_stopped = false;   // by the sender: it takes no more
  std::exception_ptr m_failure;
  std::thread m_maker;  // last: it starts once the rest is there
};

// Enough to have the next package ready whenever the scale acknowledges one, and few enough
// that a download holds only a few packages' worth.
constexpr size_t kPackagesAhead = 8;

// Each package the command makes goes to the scale and must be accepted before the next.
class PackagesToScale final : public TableSink {
 public:
  PackagesToScale(const LoadedTable& command, ScaleLink& link, TransferResult& result, size_t total,
                  const TransferProgress& progress)
      : m_command(command), m_link(link), m_result(result), m_total(total), m_progress(progress) {}

  void Package(const PackageOut& out, const std::string&) override {
    if (out.package.empty()) {
      ++m_result.noRecord;
      std::fprintf(stderr, "n27: %s: object %zu got no record and is left out\n", m_command.options().table.c_str(), out.start);
      return;
    }
    m_link.Exchange(out.package, PackageName(m_command, out));
    ++m_result.packages;
    m_result.records += static_cast<size_t>(out.records);
    if (m_progress)
      m_progress(std::min(m_total, out.start + static_cast<size_t>(out.itemStart >= 0 ? 1 : out.records)), m_total);
  }

 private:
  const LoadedTable& m_command;
  ScaleLink& m_link;
  TransferResult& m_result;
  size_t m_total;
  const TransferProgress& m_progress;
};

// The objects a read's records make, in their JSON form, to the caller's sink.
class ObjectsRead final : public TableSink {
 public:
  ObjectsRead(bool showSecrets, const ReadObjectSink& objects) : m_showSecrets(showSecrets), m_objects(objects) {}
  void Object(CVXObject& object) override { m_objects(ObjectJson(object, m_showSecrets)); }

 private:
  bool m_showSecrets;
  const ReadObjectSink& m_objects;
};

// Whether the command made an object of the record it was given.
class ObjectMade final : public TableSink {
 public:
  void Object(CVXObject&) override { made = true; }
  bool made = false;
};

// The host's own clear record: one zero byte, as the command base makes it.
void ClearByHost(const LoadedTable& command, TableSink& scale) {
  unsigned char zero = 0;
  scale.Package({.start = 0, .records = 1, .package = command.Package({&zero}, 1)}, {});
}

// The path of the first password in the JSON form that holds the mask a read writes without
// its secrets; empty when there is none.
std::string MaskedSecret(const nlohmann::json& value, const std::string& path) {
  if (value.is_array()) {
    for (size_t i = 0; i < value.size(); ++i)
      if (std::string found = MaskedSecret(value[i], path + "[" + std::to_string(i) + "]"); !found.empty()) return found;
  } else if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      const std::string memberPath = path.empty() ? key : path + "." + key;
      if (key == kSecretKey && member == kSecretMask) return memberPath;
      if (std::string found = MaskedSecret(member, memberPath); !found.empty()) return found;
    }
  }
  return {};
}

// Whether the table's objects have a password anywhere in their JSON form: the objects of
// the other tables need no look for the mask.
bool CarriesSecrets(const LoadedTable& command) {
  const std::unique_ptr<CVXObject> sample(command.table().objects.create());
  return std::ranges::any_of(FieldsOf(*sample), [](const ObjectField& field) {
    const size_t name = field.key.rfind('.');
    return field.key.compare(name == std::string::npos ? 0 : name + 1, std::string::npos, kSecretKey) == 0;
  });
}

// A password that is the mask came from a read without --show-secrets: written back, it
// would set the password to the mask's bytes on the scale, so the write is refused.
void RefuseMaskedSecrets(const LoadedTable& command, const std::vector<void*>& objects) {
  if (!CarriesSecrets(command)) return;
  for (size_t index = 0; index < objects.size(); ++index) {
    CVXObject& object = *command.table().objects.fromHost(objects[index]);
    const nlohmann::json json = vxjson::ToJson(object);
    const std::string masked = MaskedSecret(json, "");
    if (masked.empty()) continue;
    const std::string key = KeyOf(object);
    const auto keyValue = json.find(key);
    const std::string named = keyValue != json.end() ? " (" + key + " " + keyValue->dump() + ")" : "";
    throw InputError(InputName(command.options().input) + ": " + command.options().table + " [" + std::to_string(index) + "]" +
                     named + ": " + masked + " is the mask " + kSecretMask +
                     " that a read without --show-secrets writes, not a password; read the table with --show-secrets to"
                     " write its passwords back");
  }
}

// Runs one operation, its errors told with what the scale acknowledged before them.
template <class Operation>
TransferResult Run(ScaleLink& link, Operation operation) {
  TransferResult result;
  const int resendsBefore = link.Resends();
  auto done = [&] {
    return std::to_string(result.packages) + " packages (" + std::to_string(result.records) + " records) acknowledged before";
  };
  try {
    operation(result);
  } catch (const ScaleError& e) {
    throw ScaleError(std::string(e.what()) + "; " + done());
  } catch (const Cancelled& e) {
    throw Cancelled(std::string(e.what()) + "; " + done());
  } catch (const InputError& e) {
    throw InputError(std::string(e.what()) + "; " + done());
  }
  result.resends = link.Resends() - resendsBefore;
  return result;
}

}  // namespace

const char* ReadEndWords(ReadEnd end) {
  return end == ReadEnd::EndOfData ? "the scale said end of data" : "the scale answered with no record";
}

int ControlOf(TransferOp op) {
  switch (op) {
    case TransferOp::Write: return EControl_Write;
    case TransferOp::Delete: return EControl_Key;
    case TransferOp::Clear: return EControl_Default;
    case TransferOp::Read: return EControl_Read;
  }
  return EControl_Write;
}

// A zero record of the table's size tried on the command's own record conversion.
bool ReadsBack(const LoadedTable& command) {
  const std::vector<uint8_t> zero(std::max<uint32_t>(command.command().RecordSize(), 1), 0);
  ObjectMade made;
  TableRun run(command, made);
  try {
    command.table().decodeRecord(run, zero, 0);
  } catch (const InputError&) {
    return false;
  }
  return made.made;
}

TransferResult SendTable(LoadedTable& command, TransferOp op, ScaleLink& link, const std::vector<void*>& objects,
                         const TransferProgress& progress) {
  if (op == TransferOp::Write) RefuseMaskedSecrets(command, objects);
  command.Control(ControlOf(op));
  return Run(link, [&](TransferResult& result) {
    PackagesToScale scale(command, link, result, op == TransferOp::Clear ? 1 : objects.size(), progress);
    PackagesAhead ahead(kPackagesAhead, [&](TableSink& made) {
      TableRun run(command, made);
      ObjectList list(objects);
      if (op != TransferOp::Clear) command.table().encode(run, list);
      else if (command.table().clearedByHost) ClearByHost(command, made);
      else command.table().defaultRecord(run);
    });
    while (const std::optional<PackageOut> out = ahead.Next()) scale.Package(*out, {});
  });
}

TransferResult ReadTable(LoadedTable& command, ScaleLink& link, const ReadObjectSink& objects, const TransferProgress& progress) {
  command.Control(ControlOf(TransferOp::Read));
  if (!ReadsBack(command))
    throw InputError(command.options().table + ": the " + command.command().Name() +
                     " command does not read records back from the scale");
  return Run(link, [&](TransferResult& result) {
    ObjectsRead read(command.options().showSecrets, objects);
    TableRun run(command, read);
    const ReadBound bound = BoundOf(command.table());
    for (uint32_t index = 0;; ++index) {
      unsigned char request[kReadIndexSize] = {static_cast<unsigned char>(index), static_cast<unsigned char>(index >> 8),
                                               static_cast<unsigned char>(index >> 16), static_cast<unsigned char>(index >> 24)};
      const ScaleReply reply = link.Exchange(command.Package({request}, kReadIndexSize),
                                             command.options().table + ": the read of record " + std::to_string(index));
      ++result.packages;
      const std::span<const uint8_t> frame(reply.frame);
      const uint32_t length = vxframe::GetU16(frame, vxframe::kOffsetRecordLength);
      if (reply.endOfData || vxframe::GetU16(frame, vxframe::kOffsetRecordCount) == 0 || length == 0) {
        result.readEnd = reply.endOfData ? ReadEnd::EndOfData : ReadEnd::NoRecord;
        return;
      }
      if (index >= bound.records)
        throw ScaleError(command.options().table + ": the scale sent a record past the " + std::to_string(bound.records) + " that " +
                         bound.what + " can name, so it does not end the read; " + std::to_string(result.records) +
                         " records read");
      command.table().decodeRecord(run, frame.subspan(vxframe::kHeaderSize, length), index + 1);
      ++result.records;
      if (progress) progress(result.records, 0);
    }
  });
}

}  // namespace n27
