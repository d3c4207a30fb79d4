// Payment methods the scale offers. The standard edition's record carries limits, input
// rules, print options and the card payment device; the Norvale edition's only an ID code
// and the name.
#pragma once

#include <string>

#include "frame/command.h"

class CVXN27_PaymentMethod_STD : public CVXN27Command {
 public:
  CVXN27_PaymentMethod_STD();
  int StructDataToScaleData(void* object, int control, unsigned char** record) override;
  int ScaleDataToStructData(unsigned char* record, int length, void** object) override;
  int DefaultDataToScaleData(int control, unsigned char** record) override;

 private:
  std::string m_charset;
};

class CVXN27_PaymentMethod_Norvale : public CVXN27Command {
 public:
  CVXN27_PaymentMethod_Norvale();
  int StructDataToScaleData(void* object, int control, unsigned char** record) override;
  int ScaleDataToStructData(unsigned char* record, int length, void** object) override;
  int DefaultDataToScaleData(int control, unsigned char** record) override;

 private:
  std::string m_charset;
};
