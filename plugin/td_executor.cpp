#include "plugin/td_executor.h"

#include <cstring>

#include "vxhost/os.h"

namespace {
constexpr const char* kModuleName = "VXScaleN27";
}  // namespace

CScaleN27TDBase::CScaleN27TDBase(const char* logName, vxn27::Edition edition)
    : CVXScaleExecutor(COsGuid::NewGuid()), m_edition(edition) {
  Name(logName);
  std::memset(Type(), 0, kTypeSize);
  std::strncpy(Type(), kModuleName, kTypeSize - 1);
}

CScaleN27TDBase::~CScaleN27TDBase() {
  for (CVXCommandExecutor*& command : m_commands) CVXCommandExecutor::FreeInstance(&command);
  m_commands.clear();
  m_commands.shrink_to_fit();
}

void CScaleN27TDBase::ExecuteCommonData(_SCBCommonData* data, _SCBCommonOutData** out) {
  if (data == nullptr || out == nullptr || COsString::Compare(data->szCallbackName, vxhost::kGenerateCommandList, true) != 0)
    return;
  vxn27::AppendEditionCommands(m_edition, m_commands);
  InitCommonOutCallbackData(out);
  (*out)->bHandled = true;
  (*out)->nResult = 0;
  (*out)->pOutParam = &m_commands;
  (*out)->nOutParamCount = 1;
}
