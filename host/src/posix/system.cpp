// The local calendar and GUIDs with the POSIX calls and libuuid.
#include <uuid/uuid.h>

#include "os_platform.h"

namespace vxhost::platform {

std::tm LocalCalendar(std::time_t moment) {
  std::tm local {};
  localtime_r(&moment, &local);
  return local;
}

std::string NewGuid() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}

}  // namespace vxhost::platform
