// The local calendar and GUIDs with the Windows calls.
#include <objbase.h>

#include <cstdio>

#include "os_platform.h"

namespace vxhost::platform {

// Gives the local calendar time of a moment and a random GUID as lowercase text without braces;
// the text is empty when the system cannot create one.
std::tm LocalCalendar(std::time_t moment) {
  std::tm local {};
  localtime_s(&local, &moment);
  return local;
}

std::string NewGuid() {
  GUID id {};
  if (::CoCreateGuid(&id) != S_OK) return {};
  // 32 hex digits, 4 hyphens and the terminator.
  char text[37];
  std::snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", static_cast<unsigned long>(id.Data1),
                id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5],
                id.Data4[6], id.Data4[7]);
  return text;
}

}  // namespace vxhost::platform
