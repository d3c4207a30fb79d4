// The real-time executors of both editions, loaded once through the plug-in's exports for
// every input of a fuzz target, as the host keeps one executor a scale.
#pragma once

#include "vxhost/executor.h"

extern "C" bool LoadVXScaleN27RT(const char* edition, CVXScaleExecutor** executor);
extern "C" void FreeVXScaleRT(CVXScaleExecutor** executor);

struct RealTimeExecutors {
  CVXScaleExecutor* standard = nullptr;
  CVXScaleExecutor* norvale = nullptr;
  RealTimeExecutors() {
    LoadVXScaleN27RT(nullptr, &standard);
    LoadVXScaleN27RT("Norvale", &norvale);
  }
  ~RealTimeExecutors() {
    FreeVXScaleRT(&standard);
    FreeVXScaleRT(&norvale);
  }
};
