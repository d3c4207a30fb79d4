/*
 * Converts preset keys between the host's objects and the scale's records. ExecuteCommonData
 * recognises a callback by name, checks its two parameters and passes them to KeyToRecord or
 * RecordToKey, then puts the outcome in the host's answer. On the way out PresetKeyIndex remaps
 * the key number, depending on the control value of the current task command. On the way back the
 * number is left alone, so a key can return under another number than it was sent with.
 */
#include "records/items/preset.h"

#include "frame/record_io.h"
#include "records/items/item_layout.h"
#include "records/items/table_helpers.h"
#include "vxhost/logger.h"
#include "vxhost/objects/core.h"
#include "vxhost/objects/item.h"
#include "vxhost/os.h"

namespace preset = vxn27::preset;

namespace vxn27::items {

int64_t PresetKeyIndex(int32_t keyNo, int32_t level, int32_t parameter, int32_t control) {
  const int64_t key = keyNo;
  int64_t index = key;
  if (control != EControl_Read && control != EControl_Special6 && control != EControl_Special7) {
    // The remainder gives the key's place in its group of ten: key 13 leaves 3 and becomes 19, key
    // 17 leaves 7 and becomes 13. Key 20 leaves 0, which means tenth place, so 0 is excluded
    // before the test for 4 and the key becomes 16.
    const int64_t inGroup = key % 10;
    index = inGroup != 0 && inGroup <= 4 ? key + 6 : key - 4;
  }
  // Added after the remapping, so the shift cannot change the key's place in its group. With
  // parameter 30, key 13 gives 49, or 43 when reading.
  if (level >= preset::kLevelWithPage) index += parameter;
  return index;
}

}  // namespace vxn27::items

namespace {

void** ParamsOf(const _SCBCommonData* data) {
  return data->pParams != nullptr && data->nParamCount >= 2 ? data->pParams : nullptr;
}

}  // namespace

CVXN27_PresetDefinition_STD::CVXN27_PresetDefinition_STD() {
  Configure({.logName = "ScaleN27.CVXN27_PresetDefinition_STD",
             .tableName = "PresetDefinition",
             .commandNo = preset::kTableCode,
             .recordSize = preset::kRecordSize,
             .flags = {1, 4}});
}

// Only the two single-record callbacks: the host neither packs preset keys through the list
// callback nor asks this table for a default record.
void CVXN27_PresetDefinition_STD::ExecuteCommonData(_SCBCommonData* data, _SCBCommonOutData** out) {
  if (data == nullptr || out == nullptr) return;
  const bool toRecord = COsString::Compare(data->szCallbackName, vxhost::kConvertObject, true) == 0;
  const bool toObject = !toRecord && COsString::Compare(data->szCallbackName, vxhost::kConvertRecord, true) == 0;
  if (!toRecord && !toObject) return;

  // Failure is the standing answer from here on, so the early returns below report it. A callback
  // of another name has already left with out untouched.
  Answer(out, vxhost::kFailed);
  void** params = ParamsOf(data);
  if (params == nullptr) return;
  if (params[0] == nullptr || params[1] == nullptr) return;
  if (toRecord) {
    unsigned char* record = nullptr;
    // The second parameter is the key shift here but the record length in the other direction. A
    // result of 0 (key type without a record) and the negative failure value both leave the
    // failure answer in place.
    const int length = KeyToRecord(*static_cast<const CVXObjectPresetKey*>(params[0]), *static_cast<int*>(params[1]), &record);
    if (length <= 0) return;
    (*out)->nResult = 0;
    AnswerPair(*out, record, length);
    return;
  }
  (*out)->nResult = 1;
  (*out)->pOutParam = RecordToKey(static_cast<const unsigned char*>(params[0]), *static_cast<int*>(params[1]));
  (*out)->nOutParamCount = 1;
}

int32_t CVXN27_PresetDefinition_STD::TaskControl() const {
  return m_pCommand != nullptr ? m_pCommand->Control().GetValueOrDefault() : 0;
}

int CVXN27_PresetDefinition_STD::KeyToRecord(const CVXObjectPresetKey& key, int32_t parameter, unsigned char** record) {
  // Tested before the destination, so a key of another type gives 0 without a log entry even when
  // its destination is missing.
  if (key.Type().GetValueOrDefault() != preset::kKeyTypeWithRecord) return 0;
  const int32_t control = TaskControl();
  const CVXObjectPresetKeyDestination* destination = key.Destination();
  if (destination == nullptr || destination->Value() == nullptr) {
    CVXLogger::WriteLog(Name(), ELogLevel_Debug, ELogCatalogs_Conversion, "key->Destination->Value is NULL");
    return vxhost::kFailed;
  }
  int32_t value = 0;
  if (!COsConverter::StringToInt32(destination->Value(), &value)) {
    CVXLogger::WriteLog(Name(), ELogLevel_Debug, ELogCatalogs_Conversion, "key->Destination->Value can not be realized as integer");
    return vxhost::kFailed;
  }
  const int64_t index = vxn27::items::PresetKeyIndex(key.KeyNo(), key.Level(), parameter, control);
  // The key record needs a numeric destination too, although it does not carry it. It keeps 32
  // bits of the index where the data record keeps one byte: 260 stays 260 here and becomes 4
  // there.
  if (control == EControl_Key) return vxn27::items::KeyRecord(index, record);
  // The department is not sent; the scale fills it in.
  vxn27::OwnedRecord out(preset::kRecordSize);
  vxn27::RecordWriter& w = out.writer();
  w.U8(preset::kOffsetKeyIndex, static_cast<uint8_t>(index));
  w.I32(preset::kOffsetValue, value);
  return out.Release(record);
}

// The key number comes back as the scale's index, unmapped: the scale does not know the
// host's numbering.
CVXObjectPresetKey* CVXN27_PresetDefinition_STD::RecordToKey(const unsigned char* record, int length) {
  vxn27::RecordReader r(record, vxn27::ReceivedLength(length), preset::kRecordSize);
  auto* key = CVXObjectPresetKey::CreateInstance(nullptr);
  key->KeyNo(static_cast<int32_t>(r.I8(preset::kOffsetKeyIndex)));
  // Page, type and level are constants, not read from the record, so a key sent from level 2 comes
  // back on level 1.
  key->PageID(1);
  key->Type(static_cast<EPresetKeyType>(preset::kKeyTypeWithRecord));
  key->Level(1);
  const CVXHostObject<CVXObjectPresetKeyDestination> destination = MakeHostObject<CVXObjectPresetKeyDestination>();
  destination->DepartmentID(static_cast<int32_t>(r.U16(preset::kOffsetDepartment)));
  destination->Value(COsConverter::Int32ToString(r.I32(preset::kOffsetValue)).c_str());
  key->Destination(destination.get());
  vxn27::CheckInLayout(r);
  return key;
}
