// The tare table command: numbered tare weights that items refer to, as 6-byte records.
#pragma once

#include "frame/command.h"

class CVXN27_Tare_STD : public CVXN27Command {
 public:
  CVXN27_Tare_STD();

  int StructDataToScaleData(void* object, int control, unsigned char** record) override;
  int ScaleDataToStructData(unsigned char* record, int length, void** object) override;
};
