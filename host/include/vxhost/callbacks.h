// Callback records exchanged between the host and its executors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "vxhost/contract.h"
#include "vxhost/enums.h"
#include "vxhost/export.h"

// The data record of a callback and the event record come from the host's Init calls and
// are deleted by the one who sent them, which for the plug-in's exchanges is several a block
// of a memory backup. Their storage is the host library's own: a delete in either module
// hands it back there, and each thread keeps the last one freed of each for its next.
struct _SCBCommonData {
  const char* szCallbackName = nullptr;
  void* pSender = nullptr;  // host field, unused by the plug-in
  int nParamCount = 0;
  void** pParams = nullptr;

  VXHOST_API static void* operator new(std::size_t size);
  VXHOST_API static void operator delete(void* record) noexcept;
};

struct _SCBCommonOutData {
  int nResult = vxhost::kFailed;
  bool bHandled = false;
  int64_t nTimestamp = 0;  // host field, unused by the plug-in
  int nOutParamCount = 0;
  void* pOutParam = nullptr;
};

constexpr int kEventMessageLimit = 500;

struct _SCBEventData {
  int nEventType = 0;
  int nState = 0;
  int nErrorCode = 0;
  const char* szSource = nullptr;  // host field: the sending executor's name
  int nSucceeded = 0;
  int nFailed = 0;
  int nTotal = 0;
  int nPercent = 0;
  char szMessage[kEventMessageLimit + 1] = {};

  VXHOST_API static void* operator new(std::size_t size);
  VXHOST_API static void operator delete(void* record) noexcept;
};

// The answer of a conversion callback that hands out data with its length.
struct _SCBDataPair {
  void* pData;
  int* pLength;
};

// The raw bytes the host received from a scale, handed to "CommunicationData" in place of
// the parameter array so that the plug-in names the scale and store they come from.
struct _SCBReceivedData {
  uint32_t nLength = 0;
  const unsigned char* pData = nullptr;
};

// The records above cross the boundary between host and plug-in, which may be built apart:
// their layouts are fixed for x86-64, the same with Linux's and Windows' compilers (no
// member is a long, whose width differs between the two).
static_assert(sizeof(void*) == 8 && sizeof(int) == 4, "the host and the plug-in are x86-64 modules");
static_assert(offsetof(_SCBCommonData, pSender) == 8 && offsetof(_SCBCommonData, nParamCount) == 16 &&
              offsetof(_SCBCommonData, pParams) == 24 && sizeof(_SCBCommonData) == 32);
static_assert(offsetof(_SCBCommonOutData, bHandled) == 4 && offsetof(_SCBCommonOutData, nTimestamp) == 8 &&
              offsetof(_SCBCommonOutData, nOutParamCount) == 16 && offsetof(_SCBCommonOutData, pOutParam) == 24 &&
              sizeof(_SCBCommonOutData) == 32);
static_assert(offsetof(_SCBEventData, szSource) == 16 && offsetof(_SCBEventData, nSucceeded) == 24 &&
              offsetof(_SCBEventData, nPercent) == 36 && offsetof(_SCBEventData, szMessage) == 40 &&
              sizeof(_SCBEventData) == 544);
static_assert(offsetof(_SCBDataPair, pLength) == 8 && sizeof(_SCBDataPair) == 16);
static_assert(offsetof(_SCBReceivedData, pData) == 8 && sizeof(_SCBReceivedData) == 16);

// A handler of named common callbacks registered with an executor.
struct CVXCommonCallback {
  std::string Name;
  std::string ID;
  std::function<void(_SCBCommonData* data, _SCBCommonOutData** out)> Handler;
};

// An observer of events (started, progress, finished, failed).
struct CVXEventCallback {
  ECallbackType Type;
  std::string ID;
  std::function<void(const _SCBEventData& event)> Handler;
};
