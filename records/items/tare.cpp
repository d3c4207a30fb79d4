#include "records/items/tare.h"

#include "frame/record_io.h"
#include "records/items/item_layout.h"
#include "records/items/table_helpers.h"
#include "vxhost/common.h"
#include "vxhost/objects/item.h"

namespace tare = vxn27::tare;

CVXN27_Tare_STD::CVXN27_Tare_STD() {
  Configure({.logName = "ScaleN27.CVXN27_Tare_STD",
             .tableName = "Tare",
             .commandNo = tare::kTableCode,
             .recordSize = tare::kRecordSize,
             .flags = {1, 2, 3, 4}});
}

// The 6-byte tare record, or for control 3 the 12-byte key record, which keeps the whole
// tare number where the data record keeps its low byte.
int CVXN27_Tare_STD::StructDataToScaleData(void* object, int control, unsigned char** record) {
  const auto& tare = *static_cast<const CVXObjectTare*>(object);
  if (control == EControl_Key) return vxn27::items::KeyRecord(tare.TareID(), record);
  vxn27::OwnedRecord out(tare::kRecordSize);
  vxn27::RecordWriter& w = out.writer();
  w.U8(tare::kOffsetId, static_cast<uint8_t>(tare.TareID().GetValueOrDefault()));
  if (const CVXObjectTareWeight* weight = tare.TareWeight())
    w.I32(tare::kOffsetWeight, CVXCommon::TransTareWeight(weight->Weight(), weight->UnitOfMeasureCode(), 1.0));
  return out.Release(record);
}

// The scale sends the weight back in its own units and unsigned; it is taken as it stands.
int CVXN27_Tare_STD::ScaleDataToStructData(unsigned char* record, int length, void** object) {
  vxn27::RecordReader r(record, vxn27::ReceivedLength(length), tare::kRecordSize);
  auto* tare = CVXObjectTare::CreateInstance(nullptr);
  tare->TareID(static_cast<int32_t>(r.U8(tare::kOffsetId)));
  const CVXHostObject<CVXObjectTareWeight> weight = MakeHostObject<CVXObjectTareWeight>();
  weight->UnitOfMeasureCode(static_cast<EUnitOfMeasureTare>(tare::kUnitRead));
  weight->Weight(static_cast<double>(r.U32(tare::kOffsetWeight)));
  tare->TareWeight(weight.get());
  vxn27::CheckInLayout(r);
  *object = tare;
  return 1;
}
