// The device time command: sets the scale's clock from a host device time object (or from
// the host computer's clock) and reads it back through the parent executor.
#pragma once

#include "exchange/scale_exchange.h"

class CVXN27_DeviceTime_STD : public CVXN27ExchangeCommand {
 public:
  CVXN27_DeviceTime_STD();

  void ExecuteCommonData(_SCBCommonData* data, _SCBCommonOutData** out) override;
  int StructDataToScaleData(void* object, int control, unsigned char** record) override;
  int ScaleDataToStructData(unsigned char* record, int length, void** object) override;
  int ReadAll() override;
};
