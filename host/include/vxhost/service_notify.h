// Tells the service manager how a long-running host service is doing: started, what it is
// busy with, still alive, going down. Under systemd (Type=notify, WatchdogSec=) these reach
// the manager through the socket it names in NOTIFY_SOCKET; started any other way, or on
// Windows, nothing listens and every call does nothing.
#pragma once

#include <cstdint>
#include <string>

#include "vxhost/export.h"

class VXHOST_API COsServiceNotify {
 public:
  // Each returns true when the manager was told, false when none listens or the message
  // could not be sent. None of them throws or stops the program.
  static bool Ready();
  // One line for `systemctl status`; line breaks are sent as blanks, so a text cannot add
  // a message of its own.
  static bool Status(const std::string& text);
  static bool Watchdog();
  static bool Stopping();
  // How often the manager expects Watchdog(), in microseconds; 0 when it expects none. A
  // service pings at half this interval so one late ping is not a restart.
  static uint64_t WatchdogIntervalMicroseconds();
};
