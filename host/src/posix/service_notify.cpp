// The service manager's notifications through libsystemd's sd_notify, which sends nothing
// when NOTIFY_SOCKET is unset.
#include <systemd/sd-daemon.h>

#include <algorithm>

#include "vxhost/service_notify.h"

namespace {

bool Notify(const std::string& message) { return ::sd_notify(0, message.c_str()) > 0; }

}  // namespace

bool COsServiceNotify::Ready() { return Notify("READY=1"); }

bool COsServiceNotify::Status(const std::string& text) {
  std::string line = text;
  std::replace_if(line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return Notify("STATUS=" + line);
}

bool COsServiceNotify::Watchdog() { return Notify("WATCHDOG=1"); }

bool COsServiceNotify::Stopping() { return Notify("STOPPING=1"); }

uint64_t COsServiceNotify::WatchdogIntervalMicroseconds() {
  uint64_t interval = 0;
  return ::sd_watchdog_enabled(0, &interval) > 0 ? interval : 0;
}
