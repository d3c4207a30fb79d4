// Feeds arbitrary packets to the real-time executors of both editions, as the host does:
// "RTProcessData", then "RTGetSendData", freeing what each hands out.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vxhost/callbacks.h"
#include "vxhost/executor.h"
#include "vxhost/host_calls.h"
#include "vxhost/logger.h"

#include "rt_executors.h"
#include "vxhost/objects/core.h"

namespace {

void Feed(CVXScaleExecutor* executor, const uint8_t* data, size_t size) {
  std::vector<unsigned char> packet(data, data + size);
  uint32_t length = static_cast<uint32_t>(size);
  CVXWeighnetScale scale;
  scale.DecimalDigits(2);
  char sender[] = "192.0.2.7:5001";
  void* params[] = {packet.data(), &length, &scale, sender};
  if (auto out = vxhost::SendCallback(*executor, vxhost::kProcessData, params, 4); out && out->nOutParamCount == 1)
    delete static_cast<CVXObject*>(out->pOutParam);
  vxhost::FreePair(vxhost::SendCallback(*executor, vxhost::kGetSendData, params, 4).get(), true);
}

}  // namespace

// The plug-in's log lines about refused input would drown the fuzzer's own output.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CVXLogger::SetMaxLevel(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static RealTimeExecutors executors;
  Feed(executors.standard, data, size);
  Feed(executors.norvale, data, size);
  return 0;
}
