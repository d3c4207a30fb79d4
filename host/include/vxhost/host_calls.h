// How the host sends a named callback and takes over what the answer hands out. For the
// host program, its tests, benchmarks and fuzz targets; the plug-in only answers callbacks.
#pragma once

#include <memory>
#include <vector>

#include "vxhost/callbacks.h"
#include "vxhost/executor.h"

namespace vxhost {

using Answer = std::unique_ptr<_SCBCommonOutData>;

// Sends name with its parameters to target; the out record passes to the caller (null, or
// not handled, when target did not answer the name).
inline Answer SendCallback(CVXContext& target, const char* name, void** params, int count) {
  _SCBCommonData data;
  data.szCallbackName = name;
  data.pParams = params;
  data.nParamCount = count;
  _SCBCommonOutData* out = nullptr;
  target.ExecuteCommonData(&data, &out);
  return Answer(out);
}

// Frees the pair of a pair answer and its length, and its data as a byte array when freeData
// is set (a list answer's pair points at the caller's own records vector instead).
inline void FreePair(const _SCBCommonOutData* out, bool freeData) {
  if (out == nullptr || out->nOutParamCount != 2 || out->pOutParam == nullptr) return;
  auto* pair = static_cast<_SCBDataPair*>(out->pOutParam);
  if (freeData) delete[] static_cast<unsigned char*>(pair->pData);
  delete pair->pLength;
  delete pair;
}

// The commands a transfer-data executor answers "GenerateCommandList" with (it keeps
// owning them); null when it did not answer.
inline const std::vector<CVXCommandExecutor*>* CommandList(CVXScaleExecutor& executor) {
  const Answer answer = SendCallback(executor, vxhost::kGenerateCommandList, nullptr, 0);
  if (!answer || !answer->bHandled || answer->pOutParam == nullptr) return nullptr;
  return static_cast<const std::vector<CVXCommandExecutor*>*>(answer->pOutParam);
}

}  // namespace vxhost
