// The scale's VIP customers with their levels (table 911). VIP records are only written to
// the scale, never read back into host objects.
#pragma once

#include <string>

#include "frame/command.h"

class CVXN27_VIPInfo_STD : public CVXN27Command {
 public:
  CVXN27_VIPInfo_STD();
  ~CVXN27_VIPInfo_STD() override;

  int StructDataToScaleData(void* object, int control, unsigned char** record) override;
  // Only control value 4 has an empty record.
  int DefaultDataToScaleData(int control, unsigned char** record) override;

 private:
  const std::string m_charset;
};
