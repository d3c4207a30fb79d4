// The transfer-data executors: they answer "GenerateCommandList" with the edition's table
// commands, which they own and destroy with themselves.
#pragma once

#include <vector>

#include "plugin/edition.h"
#include "vxhost/executor.h"

// The shared work of the three editions' executors; only the log name and list differ.
class CScaleN27TDBase : public CVXScaleExecutor {
 public:
  ~CScaleN27TDBase() override;
  void ExecuteCommonData(_SCBCommonData* data, _SCBCommonOutData** out) override;

 protected:
  CScaleN27TDBase(const char* logName, vxn27::Edition edition);

 private:
  vxn27::Edition m_edition;
  std::vector<CVXCommandExecutor*> m_commands;
};

class CScaleN27TD : public CScaleN27TDBase {
 public:
  CScaleN27TD() : CScaleN27TDBase("ScaleN27.CScaleN27TD", vxn27::Edition::Standard) {}
};

class CScaleN27TD_Brisken : public CScaleN27TDBase {
 public:
  CScaleN27TD_Brisken() : CScaleN27TDBase("ScaleN27.CScaleN27TD_Brisken", vxn27::Edition::Brisken) {}
};

class CScaleN27TD_Norvale : public CScaleN27TDBase {
 public:
  CScaleN27TD_Norvale() : CScaleN27TDBase("ScaleN27.CScaleN27TD_Norvale", vxn27::Edition::Norvale) {}
};
