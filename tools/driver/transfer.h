// n27 transfer: a table written to, deleted from, cleared on or read back from a scale, as
// the host's own table handling does it through the table's command.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "driver/scale_link.h"
#include "driver/tables.h"

namespace n27 {

enum class TransferOp { Write, Delete, Clear, Read };

// What a transfer did: packages and records the scale acknowledged, objects that got no
// record, resends, and for a read the objects made from the scale's records.
struct TransferResult {
  size_t packages = 0;
  size_t records = 0;
  size_t noRecord = 0;
  int resends = 0;
  std::vector<nlohmann::json> objects;
};

// Observes the objects' progress: done of total (a read has no total: 0).
using TransferProgress = std::function<void(size_t done, size_t total)>;

// Runs one operation of the table over the link. `objects` are the host objects of a write
// or delete. Throws InputError for a table that does not take the operation or an object
// the command refuses, ScaleError when the scale fails, Cancelled when the user stops it.
TransferResult Transfer(TableRun& run, TransferOp op, ScaleLink& link, const std::vector<void*>& objects,
                        const TransferProgress& progress);

// The control value the operation's packages carry.
int ControlOf(TransferOp op);
// Whether the table's records read back into host objects.
bool ReadsBack(TableRun& run);

}  // namespace n27
