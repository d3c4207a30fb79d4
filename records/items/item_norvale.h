// The Norvale edition's item (PLU) table command. Its scale carries the chosen price's
// quantity where the standard scale carries the item date of type 1.
#pragma once

#include <string>

#include "frame/command.h"

class CVXN27_Item_Norvale : public CVXN27Command {
 public:
  CVXN27_Item_Norvale();

  int StructDataToScaleData(void* object, int control, unsigned char** record) override;
  int ScaleDataToStructData(unsigned char* record, int length, void** object) override;

 private:
  std::string m_charset;
};
