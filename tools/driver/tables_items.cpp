// Item, tare and preset key tables.
#include "driver/tables.h"
#include "records/items/item_layout.h"
#include "vxhost/objects/item.h"

namespace n27 {
namespace {

// Preset keys travel one by one: each record needs the callback's key parameter.
void PresetKeyDownload(TableRun& run, ObjectFeed& keys) { ObjectDownload(run, keys, run.options().param); }

}  // namespace

std::vector<TableDefinition> ItemTables() {
  return {{.name = "Item", .objects = ObjectsOf<CVXObjectItem>(), .sample = "items.json", .keyBytes = vxn27::item::kFields[0].width},
          {.name = "Tare", .objects = ObjectsOf<CVXObjectTare>(), .sample = "tares.json", .keyBytes = vxn27::tare::kFields[0].width},
          {.name = "PresetDefinition",
           .objects = ObjectsOf<CVXObjectPresetKey>(),
           .encode = PresetKeyDownload,
           .sample = "presets.json",
           // The level 2 keys follow the 20 keys of level 1 on the scale's keyboard.
           .sampleParam = 20,
           .clearedByHost = true,
           .keyParameter = true,
           .keyBytes = vxn27::preset::kFields[0].width}};
}

}  // namespace n27
