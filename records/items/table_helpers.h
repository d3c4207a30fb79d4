// Small pieces that several table commands of this group share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/command.h"
#include "frame/record_io.h"
#include "records/items/item_layout.h"

namespace vxn27 {

namespace items {

// Hands the key record of key (cut to 32 bits) to the host; returns its length.
inline int KeyRecord(int64_t key, unsigned char** record) {
  OwnedRecord out(kKeyRecordSize);
  out.writer().I32(kOffsetKey, static_cast<int32_t>(key));
  return out.Release(record);
}

}  // namespace items

// The default record of tables whose scale wants a full data record for key 0 (also for the
// control value that otherwise asks for a single zero byte): a temporary host object whose
// only set field is its key, 0, converted with the command's own object-to-record conversion.
template <class Object, class SetKey>
int DefaultThroughZeroKey(CVXN27Command& command, int control, unsigned char** record, SetKey setKey) {
  Object* object = Object::CreateInstance(nullptr);
  setKey(*object, 0);
  const int length = command.StructDataToScaleData(object, control, record);
  Object::FreeInstance(&object);
  return length;
}

}  // namespace vxn27
