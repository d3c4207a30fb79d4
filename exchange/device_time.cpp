#include "exchange/device_time.h"

#include "exchange/layouts.h"
#include "frame/record_io.h"
#include "vxhost/common.h"
#include "vxhost/objects/exchange.h"
#include "vxhost/os.h"

namespace device_time = vxn27::device_time;

CVXN27_DeviceTime_STD::CVXN27_DeviceTime_STD() {
  Configure({.logName = "ScaleN27.CVXN27_DeviceTime_STD",
             .tableName = vxhost::kTableDeviceTime,
             .commandNo = device_time::kTableCode,
             .recordSize = static_cast<uint32_t>(device_time::kRecordSize),
             .flags = {1, 3, 4}});
}

void CVXN27_DeviceTime_STD::ExecuteCommonData(_SCBCommonData* data, _SCBCommonOutData** out) {
  // Both pointers are tested before the callback name is read; a call lacking either one goes to
  // the base class.
  if (data != nullptr && out != nullptr && COsString::Compare(data->szCallbackName, vxhost::kReadAll, true) == 0) {
    Answer(out, ReadAll());
    return;
  }
  CVXN27Command::ExecuteCommonData(data, out);
}

// Device time record, 6 bytes: day, month, year of the century, hour, minute, second.
int CVXN27_DeviceTime_STD::StructDataToScaleData(void* object, int control, unsigned char** record) {
  if (control == EControl_Key) return vxhost::kNoKeyRecord;  // the clock has no key to delete by
  if (object == nullptr || record == nullptr) return vxhost::kFailed;
  const auto* entry = static_cast<const CVXObjectDeviceTime*>(object);
  // With AdjustTime() set, the object's own time is ignored and the clock is read at the moment of
  // conversion.
  const _STSystemTime time = entry->AdjustTime() ? COsSystemTime::GetSystemTime() : entry->DeviceTime().GetValueOrDefault();
  vxn27::OwnedRecord made(device_time::kRecordSize);
  vxn27::RecordWriter& writer = made.writer();
  writer.U8(device_time::kDay, static_cast<uint8_t>(time.wDay));
  writer.U8(device_time::kMonth, static_cast<uint8_t>(time.wMonth));
  // Only the last two digits fit the record: 2025 is sent as 25, and the century is lost.
  writer.U8(device_time::kYear, static_cast<uint8_t>(time.wYear % device_time::kYearsPerCentury));
  writer.U8(device_time::kHour, static_cast<uint8_t>(time.wHour));
  writer.U8(device_time::kMinute, static_cast<uint8_t>(time.wMinute));
  writer.U8(device_time::kSecond, static_cast<uint8_t>(time.wSecond));
  return made.Release(record);
}

// The scale's bytes are signed: a value of 128 or more reaches the object as a negative
// number, kept in the time's unsigned fields as its two's complement.
int CVXN27_DeviceTime_STD::ScaleDataToStructData(unsigned char* record, int length, void** object) {
  if (object == nullptr) return vxhost::kFailed;
  vxn27::RecordReader reader(record, vxn27::ReceivedLength(length), device_time::kRecordSize);
  const auto field = [&reader](size_t offset) { return static_cast<uint16_t>(reader.I8(offset)); };
  const _STSystemTime time = MakeSystemTime(static_cast<uint16_t>(CVXCommon::GetFullYear(reader.I8(device_time::kYear))),
                                            field(device_time::kMonth), field(device_time::kDay), field(device_time::kHour),
                                            field(device_time::kMinute), field(device_time::kSecond));
  auto* made = CVXObjectDeviceTime::CreateInstance(nullptr);
  made->AdjustTime(false);
  made->DeviceTime(time);
  vxn27::CheckInLayout(reader);
  *object = made;
  return 1;
}

// Any result of zero or more from the parent becomes 0, so callers learn only whether the read
// worked.
int CVXN27_DeviceTime_STD::ReadAll() {
  if (m_pParentExecutor == nullptr) return vxhost::kFailed;
  return CallParent(vxhost::kRead, {}) >= 0 ? 0 : vxhost::kFailed;
}
