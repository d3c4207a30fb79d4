// Special price campaigns. A campaign becomes one record of table 223 and each of its items
// one record of table 224; this command hands the host complete scale packages for both
// through callbacks of its own. The scale cannot report special prices back.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "frame/command.h"

class CVXN27_SpecialPrice_STD : public CVXN27Command {
 public:
  CVXN27_SpecialPrice_STD();
  // Answers only the special price callbacks; the generic conversions do not apply here.
  void ExecuteCommonData(_SCBCommonData* data, _SCBCommonOutData** out) override;

 private:
  void AnswerPluList(_SCBCommonData* data, _SCBCommonOutData** out);
  void AnswerSpecialPrice(_SCBCommonData* data, _SCBCommonOutData** out);
  void AnswerDefault(_SCBCommonData* data, _SCBCommonOutData** out, int tableCode);
  // Frames count records of equal length for the table and hands the package over with
  // result; -99999 and no package when the host cannot frame them.
  void AnswerPackage(_SCBCommonOutData* out, std::span<const uint8_t> records, int count, int tableCode, int control,
                     int result);
  int ScaleTypeNumber() const;
  int ControlValue() const;

  std::string m_charset;
  int m_maxPlusPerPackage;
  int m_pluTableCode;
};
