// n27 transfer: a table written to, deleted from, cleared on or read back from a scale, as
// the host's own table handling does it through the table's command.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "driver/scale_link.h"
#include "driver/tables.h"

namespace n27 {

enum class TransferOp { Write, Delete, Clear, Read };

// How the scale ended a read: with the end-of-data status, as a scale ends every read, or
// with a reply that carries no record.
enum class ReadEnd { EndOfData, NoRecord };
const char* ReadEndWords(ReadEnd end);

// What a transfer did: packages and records the scale acknowledged, objects that got no
// record, resends, and how a read ended.
struct TransferResult {
  size_t packages = 0;
  size_t records = 0;
  size_t noRecord = 0;
  int resends = 0;
  ReadEnd readEnd = ReadEnd::EndOfData;
};

// Observes the objects' progress: done of total (a read has no total: 0).
using TransferProgress = std::function<void(size_t done, size_t total)>;
// Takes each object a read makes, in its JSON form, as its record arrives.
using ReadObjectSink = std::function<void(const nlohmann::json& object)>;

// Writes, deletes (op Write, Delete: `objects` are their host objects) or clears (op Clear)
// the table on the scale over the link: each package the command makes goes to the scale and
// must be acknowledged before the next. Throws InputError, before anything is sent, for a
// password written as the mask a read shows it with; InputError for an object the command
// refuses, ScaleError when the scale fails, Cancelled when the user stops it.
TransferResult SendTable(LoadedTable& command, TransferOp op, ScaleLink& link, const std::vector<void*>& objects,
                         const TransferProgress& progress);

// Reads the table back from the scale, each record's object to `objects` (passwords masked
// unless the options show secrets). Throws InputError for a table whose records do not read
// back, ScaleError and Cancelled as SendTable does.
TransferResult ReadTable(LoadedTable& command, ScaleLink& link, const ReadObjectSink& objects, const TransferProgress& progress);

// The control value the operation's packages carry.
int ControlOf(TransferOp op);
// Whether the table's records read back into host objects.
bool ReadsBack(const LoadedTable& command);

}  // namespace n27
