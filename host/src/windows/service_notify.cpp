// A Windows service is told nothing this way: the store's service runs there as a console
// program, so no manager listens.
#include "vxhost/service_notify.h"

bool COsServiceNotify::Ready() { return false; }

bool COsServiceNotify::Status(const std::string&) { return false; }

bool COsServiceNotify::Watchdog() { return false; }

bool COsServiceNotify::Stopping() { return false; }

uint64_t COsServiceNotify::WatchdogIntervalMicroseconds() { return 0; }
