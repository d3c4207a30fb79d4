// Named callbacks sent to a table command the way the host sends them, for the benchmarks.
#pragma once

#include <vector>

#include "vxhost/callbacks.h"
#include "vxhost/executor.h"
#include "vxhost/host_calls.h"

namespace bench {

inline _SCBCommonOutData* Send(CVXCommandExecutor& command, const char* name, void** params, int count) {
  return vxhost::SendCallback(command, name, params, count).release();
}

// Frees an answer and its pair; the record the pair points at too when freeData is set.
inline void FreeAnswer(_SCBCommonOutData* out, bool freeData) {
  vxhost::FreePair(out, freeData);
  delete out;
}

// The host's download of a table: list callbacks from start index 0, one per package.
inline void Download(CVXCommandExecutor& command, std::vector<void*>& objects) {
  int control = EControl_Write;
  for (int start = 0; static_cast<size_t>(start) < objects.size();) {
    std::vector<unsigned char*> records;
    void* params[] = {&objects, &start, &control, &records};
    _SCBCommonOutData* out = Send(command, vxhost::kConvertList, params, 4);
    start += out->nResult > 0 ? out->nResult : static_cast<int>(objects.size());
    FreeAnswer(out, false);
    for (unsigned char* record : records) delete[] record;
  }
}

}  // namespace bench
