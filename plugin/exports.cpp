// The plug-in's entry points: the host's only doors into the library.
#include "plugin/export.h"
#include "plugin/td_executor.h"
#include "realtime/rt_executor.h"
#include "realtime_norvale/rt_executor_norvale.h"
#include "vxhost/contract.h"
#include "vxhost/os.h"

namespace {

bool IsEdition(const char* edition, const char* name) {
  return edition != nullptr && COsString::Compare(edition, name, true) == 0;
}

}  // namespace

extern "C" {

VXN27_EXPORT bool LoadVXScaleN27TD(const char* edition, CVXScaleExecutor** executor) {
  CVXScaleExecutor::FreeInstance(executor);
  if (executor == nullptr) return true;
  if (IsEdition(edition, vxhost::kEditionBrisken)) *executor = new CScaleN27TD_Brisken();
  else if (IsEdition(edition, vxhost::kEditionNorvale)) *executor = new CScaleN27TD_Norvale();
  else *executor = new CScaleN27TD();
  return true;
}

// Norvale has its own real-time executor; every other edition takes the standard one.
VXN27_EXPORT bool LoadVXScaleN27RT(const char* edition, CVXScaleExecutor** executor) {
  CVXScaleExecutor::FreeInstance(executor);
  if (executor == nullptr) return true;
  if (IsEdition(edition, vxhost::kEditionNorvale)) *executor = new CScaleN27RT_Norvale();
  else *executor = new CScaleN27RT();
  return true;
}

// The host also looks this function up as FreeVXScaleTD: the export table gives it that
// second name (exports.def, and the link of exports.map).
VXN27_EXPORT void FreeVXScaleRT(CVXScaleExecutor** executor) { CVXScaleExecutor::FreeInstance(executor); }

}  // extern "C"
