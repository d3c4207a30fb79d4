// Helpers the store, staff and customer tables share.
#pragma once

#include <cstddef>

#include "frame/record_io.h"

namespace vxn27 {

// The empty record of tables that have one only for the default control value 4: a
// zero-filled record of recordSize bytes; any other control value is refused with vxhost::kFailed.
int DefaultRecordForControl4Only(int control, size_t recordSize, unsigned char** record);

}  // namespace vxn27
