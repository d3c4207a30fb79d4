// Feeds arbitrary received bytes to "CommunicationData" of the real-time executors of both
// editions, as the host does for every datagram before it knows which scale sent it, and
// frees the scale type, scale number and store text an executor that claims it hands out.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vxhost/callbacks.h"
#include "vxhost/executor.h"
#include "vxhost/host_calls.h"
#include "vxhost/logger.h"

#include "rt_executors.h"

namespace {

void Identify(CVXScaleExecutor* executor, const uint8_t* data, size_t size) {
  // An exact copy, so that a read past the received bytes is caught.
  const std::vector<uint8_t> bytes(data, data + size);
  static const uint8_t empty = 0;
  _SCBReceivedData received{static_cast<uint32_t>(size), bytes.empty() ? &empty : bytes.data()};
  const vxhost::Answer out = vxhost::SendCallback(*executor, vxhost::kCommunicationData, reinterpret_cast<void**>(&received), 0);
  if (!out || out->nOutParamCount != 3 || out->pOutParam == nullptr) return;
  const std::unique_ptr<void*[]> three(static_cast<void**>(out->pOutParam));
  delete static_cast<int32_t*>(three[0]);
  delete static_cast<int32_t*>(three[1]);
  delete[] static_cast<char*>(three[2]);
}

}  // namespace

// The plug-in's log lines about refused input would drown the fuzzer's own output.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CVXLogger::SetMaxLevel(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static RealTimeExecutors executors;
  Identify(executors.standard, data, size);
  Identify(executors.norvale, data, size);
  return 0;
}
