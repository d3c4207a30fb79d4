// The password command: the host writes passwords through its own table handling with the
// record conversion here; deletes go out one package per password through the parent.
#pragma once

#include "exchange/scale_exchange.h"

class CVXObjectData;

class CVXN27_Password_STD : public CVXN27ExchangeCommand {
 public:
  CVXN27_Password_STD();

  void ExecuteCommonData(_SCBCommonData* data, _SCBCommonOutData** out) override;
  // Also switches the command's table code to the one of the password's type.
  int StructDataToScaleData(void* object, int control, unsigned char** record) override;
  int Delete() override;

 private:
  // Deletes one task entry on the scale; false when the delete must stop.
  bool DeleteEntry(CVXObjectData* entry, int control);
};
