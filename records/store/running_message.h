// The scale's running message, a free text (table 213).
#pragma once

#include <string>

#include "frame/command.h"

class CVXN27_RunningMessage_STD : public CVXN27Command {
 public:
  CVXN27_RunningMessage_STD();
  ~CVXN27_RunningMessage_STD() override;

  int StructDataToScaleData(void* object, int control, unsigned char** record) override;
  int ScaleDataToStructData(unsigned char* record, int length, void** object) override;

 private:
  // Const after construction, so writing and reading use the same charset for as long as the
  // command lives.
  const std::string m_charset;
};
