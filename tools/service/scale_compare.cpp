/*
 * Matches what a scale holds with what the store holds, object by object, and sorts the result
 * into equal, extra, different and missing. For each table one loaded command serves the read from
 * the scale and then the conversions that give both sides their keys. A stored object first goes
 * through its record and back, so that the two sides are compared in the form the scale can hold.
 */
#include "service/scale_compare.h"

#include <algorithm>
#include <map>
#include <memory>

#include "driver/errors.h"
#include "driver/host_task.h"
#include "driver/record_compare.h"
#include "driver/hex.h"
#include "driver/scale_link.h"
#include "driver/tables.h"
#include "driver/transfer.h"
#include "service/scale_sync.h"
#include "vxhost/contract.h"
#include "vxhost/object_json.h"
#include "vxhost/settings.h"

namespace n27 {
namespace {

std::unique_ptr<CVXObject> ObjectOf(const LoadedTable& command, const nlohmann::json& form) {
  std::unique_ptr<CVXObject> object(command.table().objects.create());
  std::string error;
  if (!vxjson::FromJson(form, *object, &error)) throw InputError(command.options().table + ": an object that is not one: " + error);
  return object;
}

// What an object is compared by: its key record as the scale's edition makes it, or, for a
// table without key records, the whole object as the scale holds it.
std::string CompareKey(LoadedTable& command, const nlohmann::json& held) {
  const std::unique_ptr<CVXObject> object = ObjectOf(command, held);
  // The key is made under the key control and the data record under the write control, and the
  // command stays at write afterwards. A caller that needs another control value must set it
  // again.
  command.Control(EControl_Key);
  const ObjectRecord key = ConvertObject(command, *object);
  command.Control(EControl_Write);
  const ObjectRecord data = ConvertObject(command, *object);
  // Without a key record of its own an object is keyed by its whole JSON. Two such objects that
  // differ in one field then do not meet: they come out as one missing and one extra, not as
  // different.
  if (key.bytes.empty() || key.result == vxhost::kNoKeyRecord || key.bytes == data.bytes) return held.dump();
  return ToHex(key.bytes);
}

// The stored object as the scale would hold it: through its record and back.
nlohmann::json AsHeld(LoadedTable& command, const nlohmann::json& stored) {
  const std::unique_ptr<CVXObject> object = ObjectOf(command, stored);
  command.Control(EControl_Write);
  ObjectRecord record = ConvertObject(command, *object);
  if (record.bytes.empty()) return stored;
  // A record that does not read back leaves the stored object to be compared as it is.
  const std::unique_ptr<CVXObject> held = ReadBackRecord(command, std::move(record.bytes));
  return held ? vxjson::ToJson(*held) : stored;
}

TableComparison CompareTable(const ScaleEntry& scale, const StoredObjects& stored, const std::string& table) {
  TableComparison comparison{.table = table};
  // The scale's charset and digits are this thread's alone, beside other scales' compares.
  const CThreadSettings ownSettings;
  TableOptions options = OptionsFor(scale, table, TransferOp::Read);
  options.showSecrets = true;  // passwords are compared as they are
  LoadedTable command(options);
  // Decided before the link is made, so such a table costs the scale no exchange.
  if (!ReadsBack(command)) {
    comparison.readBack = false;
    return comparison;
  }
  std::vector<nlohmann::json> read;
  FrameTrace noTrace("");
  ScaleLink link(ScaleAddress{scale.host, scale.port}, noTrace);
  // The objects are only collected here and keyed after the read, because CompareKey switches the
  // control value of the command this read runs with.
  ReadTable(command, link, [&](const nlohmann::json& object) { read.push_back(object); }, {});

  struct Expected {
    nlohmann::json stored;
    nlohmann::json held;
  };
  std::map<std::string, Expected> expected;
  for (const MasterObject& row : stored(table)) {
    nlohmann::json held = AsHeld(command, row.object);
    const std::string key = CompareKey(command, held);
    // The key was taken before held is moved away. Of stored rows with the same key the last one
    // stands.
    expected[key] = {row.object, std::move(held)};
  }
  for (const nlohmann::json& object : read) {
    const auto found = expected.find(CompareKey(command, object));
    if (found == expected.end()) {
      comparison.differences.push_back({"extra", object, nlohmann::json::array()});
      continue;
    }
    nlohmann::json fields = nlohmann::json::array();
    for (const FieldChange& change : ChangesAfterRecord(found->second.held, object, scale.charset))
      fields.push_back({{"field", change.field}, {"store", change.sent}, {"scale", change.held}});
    if (fields.empty()) {
      ++comparison.equal;
      // Cut objects are a part of the equal ones. If a record keeps 20 characters of a stored text
      // of 30, the scale's 20 match held, which counts as equal, and stored differs from held,
      // which counts as cut too.
      if (!ChangesAfterRecord(found->second.stored, found->second.held, scale.charset).empty()) ++comparison.cut;
    } else {
      comparison.differences.push_back({"different", found->second.stored, std::move(fields)});
    }
    // A matched entry goes, so that what is left after the loop is what the scale lacks. A second
    // object of the scale with the same key would find nothing and count as extra.
    expected.erase(found);
  }
  for (const auto& [key, object] : expected) comparison.differences.push_back({"missing", object.stored, nlohmann::json::array()});
  return comparison;
}

}  // namespace

size_t TableComparison::Count(const std::string& state) const {
  return static_cast<size_t>(std::count_if(differences.begin(), differences.end(),
                                           [&state](const ObjectDifference& difference) { return difference.state == state; }));
}

nlohmann::ordered_json TableComparison::Json() const {
  if (!readBack) return {{"table", table}, {"compared", false}, {"why", "its records do not read back"}};
  return {{"table", table},           {"equal", equal},           {"cut", cut},
          {"missing", Count("missing")}, {"extra", Count("extra")}, {"different", Count("different")}};
}

std::vector<TableComparison> CompareScale(const ScaleEntry& scale, const StoredObjects& stored,
                                          const std::optional<std::string>& table) {
  std::vector<TableComparison> tables;
  for (const std::string& name : scale.tables)
    if (!table || *table == name) tables.push_back(CompareTable(scale, stored, name));
  // Only a table asked for by name can fail here; a scale with no tables gives an empty result.
  if (table && tables.empty()) throw InputError("--table " + *table + ": scale " + scale.name + " does not take it");
  return tables;
}

std::vector<TableComparison> CompareScale(const ScaleEntry& scale, const MasterStore& store, const std::optional<std::string>& table) {
  return CompareScale(scale, [&store](const std::string& name) { return store.Objects(name); }, table);
}

}  // namespace n27
