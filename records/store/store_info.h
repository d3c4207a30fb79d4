// The scale's store information: its single store entry and the store's name (table 212).
#pragma once

#include <string>

#include "frame/command.h"

class CVXN27_StoreInfo_STD : public CVXN27Command {
 public:
  CVXN27_StoreInfo_STD();
  ~CVXN27_StoreInfo_STD() override;

  int StructDataToScaleData(void* object, int control, unsigned char** record) override;
  int ScaleDataToStructData(unsigned char* record, int length, void** object) override;
  // The record of an unnamed store 1, also for control value 4.
  int DefaultDataToScaleData(int control, unsigned char** record) override;

 private:
  const std::string m_charset;
};
