// Member prices: the price that loyalty members pay per item. The standard edition keeps one
// price per item; the Norvale edition keeps four member levels per item in the record key.
#pragma once

#include "frame/command.h"

class CVXN27_MemberPrice_STD : public CVXN27Command {
 public:
  CVXN27_MemberPrice_STD();
  int StructDataToScaleData(void* object, int control, unsigned char** record) override;
  int ScaleDataToStructData(unsigned char* record, int length, void** object) override;
  int DefaultDataToScaleData(int control, unsigned char** record) override;
};

class CVXN27_MemberPrice_Norvale : public CVXN27Command {
 public:
  CVXN27_MemberPrice_Norvale();
  int StructDataToScaleData(void* object, int control, unsigned char** record) override;
  int ScaleDataToStructData(unsigned char* record, int length, void** object) override;
  int DefaultDataToScaleData(int control, unsigned char** record) override;
};
