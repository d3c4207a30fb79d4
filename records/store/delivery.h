// The scale's delivery table: numbered, named deliveries (table 928).
#pragma once

#include <string>

#include "frame/command.h"

class CVXN27_Delivery_STD : public CVXN27Command {
 public:
  CVXN27_Delivery_STD();
  ~CVXN27_Delivery_STD() override;

  int StructDataToScaleData(void* object, int control, unsigned char** record) override;
  int ScaleDataToStructData(unsigned char* record, int length, void** object) override;
  // Only control value 4 has an empty record.
  int DefaultDataToScaleData(int control, unsigned char** record) override;

 private:
  const std::string m_charset;
};
