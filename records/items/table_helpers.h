// Small pieces that several table commands of this group share.
#pragma once

#include <cstddef>

#include "frame/command.h"

namespace vxn27 {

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
