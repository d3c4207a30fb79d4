// A scale's tables read back and held against the store's master data: per object equal,
// missing on the scale, extra on the scale, or different (the fields and both values). An
// object the scale holds as its record cuts it, as n27 check predicts, is equal as cut, not
// a difference.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "service/master_store.h"
#include "service/store_config.h"

namespace n27 {

struct ObjectDifference {
  std::string state;  // "missing", "extra" or "different"
  nlohmann::json object;  // as the store holds it, or for an extra one as the scale does
  nlohmann::json fields;  // for a different one: [{"field", "store", "scale"}]
};

struct TableComparison {
  std::string table;
  bool readBack = true;  // false: the table's records do not read back, nothing compared
  size_t equal = 0;
  size_t cut = 0;  // of the equal ones, held as their records cut them
  std::vector<ObjectDifference> differences;
  size_t Count(const std::string& state) const;  // of the differences in that state
  nlohmann::ordered_json Json() const;  // the counts
};

// The store's objects of a table (no tombstones), as MasterStore::Objects gives them.
using StoredObjects = std::function<std::vector<MasterObject>(const std::string& table)>;

// Reads each table the scale takes (or the one given) back from it, and then the store's
// objects of the table. Throws ScaleError when the scale fails.
std::vector<TableComparison> CompareScale(const ScaleEntry& scale, const StoredObjects& stored,
                                          const std::optional<std::string>& table);
std::vector<TableComparison> CompareScale(const ScaleEntry& scale, const MasterStore& store, const std::optional<std::string>& table);

}  // namespace n27
