/*
 * Checks the control value before building the empty record, so a refused call leaves the caller's
 * pointer untouched.
 */
#include "records/store/store_records.h"

#include "frame/command.h"
#include "vxhost/enums.h"

namespace vxn27 {

int DefaultRecordForControl4Only(int control, size_t recordSize, unsigned char** record) {
  if (control != EControl_Default) return vxhost::kFailed;
  return OwnedRecord(recordSize).Release(record);
}

}  // namespace vxn27
