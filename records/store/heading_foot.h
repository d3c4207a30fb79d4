// The scale's heading and footer texts (table 211).
#pragma once

#include <string>

#include "frame/command.h"

class CVXN27_HeadingFoot_STD : public CVXN27Command {
 public:
  CVXN27_HeadingFoot_STD();
  ~CVXN27_HeadingFoot_STD() override;

  int StructDataToScaleData(void* object, int control, unsigned char** record) override;
  int ScaleDataToStructData(unsigned char* record, int length, void** object) override;

 private:
  // The text goes to the scale only when the task writes (its command object's control 1).
  bool TaskWritesText() const;

  const std::string m_charset;
};
