// The scale's users: numbered operators with a name (table 204). Brisken scales also keep
// each user's password in the record.
#pragma once

#include <cstddef>
#include <string>

#include "frame/command.h"

class CVXN27_User_STD : public CVXN27Command {
 public:
  CVXN27_User_STD();
  ~CVXN27_User_STD() override;

  int StructDataToScaleData(void* object, int control, unsigned char** record) override;
  int ScaleDataToStructData(unsigned char* record, int length, void** object) override;

 protected:
  // A user command whose records carry the password or not.
  CVXN27_User_STD(const char* logName, bool carriesPassword);

 private:
  const bool m_carriesPassword;
  const size_t m_recordSize;  // the data record; the command's record size stays the host's
  const std::string m_charset;
};

class CVXN27_User_Brisken : public CVXN27_User_STD {
 public:
  CVXN27_User_Brisken();
  ~CVXN27_User_Brisken() override;
};
