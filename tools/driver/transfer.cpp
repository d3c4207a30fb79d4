#include "driver/transfer.h"

#include <algorithm>

#include "driver/errors.h"
#include "vxhost/common.h"
#include "vxhost/enums.h"

namespace n27 {
namespace {

constexpr size_t kReadIndexSize = 4;

std::string PackageName(const TableRun& run, const PackageOut& out) {
  std::string name = run.options().table + ": the package from index " + std::to_string(out.start);
  if (out.itemStart >= 0) name += " (its items from " + std::to_string(out.itemStart) + ")";
  return name;
}

// Each package the command makes goes to the scale and must be accepted before the next.
void SendPackages(TableRun& run, ScaleLink& link, TransferResult& result, size_t total, const TransferProgress& progress) {
  run.SendPackagesTo([&, total](const PackageOut& out) {
    if (out.package.empty()) {
      ++result.noRecord;
      std::fprintf(stderr, "n27: %s: object %zu got no record and is left out\n", run.options().table.c_str(), out.start);
      return;
    }
    link.Exchange(out.package, PackageName(run, out));
    ++result.packages;
    result.records += static_cast<size_t>(out.records);
    if (progress) progress(std::min(total, out.start + static_cast<size_t>(out.itemStart >= 0 ? 1 : out.records)), total);
  });
}

// The host's own clear record: one zero byte, as the command base makes it.
void ClearByHost(TableRun& run) {
  unsigned char zero = 0;
  run.Emit({}, {.start = 0, .records = 1, .package = run.Package({&zero}, 1)});
}

void ReadTable(TableRun& run, ScaleLink& link, TransferResult& result, const TransferProgress& progress) {
  run.SendObjectsTo([&](const nlohmann::json& object) { result.objects.push_back(object); });
  for (uint32_t index = 0;; ++index) {
    unsigned char request[kReadIndexSize] = {static_cast<unsigned char>(index), static_cast<unsigned char>(index >> 8),
                                             static_cast<unsigned char>(index >> 16), static_cast<unsigned char>(index >> 24)};
    const ScaleReply reply =
        link.Exchange(run.Package({request}, kReadIndexSize), run.options().table + ": the read of record " + std::to_string(index));
    ++result.packages;
    const std::span<const uint8_t> frame(reply.frame);
    const uint32_t length = vxframe::GetU16(frame, vxframe::kOffsetRecordLength);
    if (reply.endOfData || vxframe::GetU16(frame, vxframe::kOffsetRecordCount) == 0 || length == 0) return;
    run.table().decodeRecord(run, frame.subspan(vxframe::kHeaderSize, length), index + 1);
    ++result.records;
    if (progress) progress(result.records, 0);
  }
}

}  // namespace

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
bool ReadsBack(TableRun& run) {
  const std::vector<uint8_t> zero(std::max<uint32_t>(run.command().RecordSize(), 1), 0);
  bool made = false;
  run.SendObjectsTo([&](const nlohmann::json&) { made = true; });
  try {
    run.table().decodeRecord(run, zero, 0);
  } catch (const InputError&) {
    made = false;
  }
  run.SendObjectsTo({});
  return made;
}

TransferResult Transfer(TableRun& run, TransferOp op, ScaleLink& link, const std::vector<void*>& objects,
                        const TransferProgress& progress) {
  TransferResult result;
  // The sinks point into this call; they go with it, however it ends.
  struct SinkReset {
    TableRun& run;
    ~SinkReset() {
      run.SendPackagesTo({});
      run.SendObjectsTo({});
    }
  } reset{run};
  run.Control(ControlOf(op));
  if (op == TransferOp::Read && !ReadsBack(run))
    throw InputError(run.options().table + ": the " + run.command().Name() + " command does not read records back from the scale");
  const int resendsBefore = link.Resends();
  auto done = [&] { return std::to_string(result.packages) + " packages (" + std::to_string(result.records) + " records) acknowledged before"; };
  try {
    if (op == TransferOp::Read) {
      ReadTable(run, link, result, progress);
    } else {
      SendPackages(run, link, result, op == TransferOp::Clear ? 1 : objects.size(), progress);
      ObjectList list(objects);
      if (op != TransferOp::Clear) run.table().encode(run, list);
      else if (run.table().clearedByHost) ClearByHost(run);
      else run.table().defaultRecord(run);
    }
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

}  // namespace n27
