// Helpers the store, staff and customer tables share.
#pragma once

#include <algorithm>
#include <cstddef>

#include "frame/record_io.h"

namespace vxn27 {

// A reader over a record the host hands in with an int length; a negative length reads as
// an empty record.
inline RecordReader ReadHostRecord(const unsigned char* record, int length, size_t layoutSize) {
  return RecordReader(record, static_cast<size_t>(std::max(length, 0)), layoutSize);
}

// The empty record of tables that have one only for the default control value 4: a
// zero-filled record of recordSize bytes; any other control value is refused with kFailed.
int DefaultRecordForControl4Only(int control, size_t recordSize, unsigned char** record);

}  // namespace vxn27
