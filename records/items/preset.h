// The preset key table command: which destination each key of the scale's keyboard calls
// up, as 14-byte preset definition records. It answers its two conversion callbacks
// itself, because a record needs the callback's key parameter besides the object.
#pragma once

#include <cstdint>

#include "frame/command.h"

class CVXObjectPresetKey;

namespace vxn27::items {

// The scale's key index of a host key number. The host counts each group of ten keys the
// other way round from the scale (host keys 1-4 are scale keys 7-10, 5-10 are 1-6), except
// when reading (control 5, 6 and 7), where the number stands. Keys of level 2 and above
// are moved by the callback's parameter. Computed wide; the record cuts it to its field.
int64_t PresetKeyIndex(int32_t keyNo, int32_t level, int32_t parameter, int32_t control);

}  // namespace vxn27::items

class CVXN27_PresetDefinition_STD : public CVXN27Command {
 public:
  CVXN27_PresetDefinition_STD();

  void ExecuteCommonData(_SCBCommonData* data, _SCBCommonOutData** out) override;

 private:
  // The 14-byte record, or for control 3 the 12-byte key record; 0 for a key type without
  // a record, -99999 for a destination that is missing or not a number.
  int KeyToRecord(const CVXObjectPresetKey& key, int32_t parameter, unsigned char** record);
  static CVXObjectPresetKey* RecordToKey(const unsigned char* record, int length);
  // The control value of the host's task command object (0 when it has none).
  int32_t TaskControl() const;
};
