// Waiting for a socket's bytes with poll. poll reports the state the socket is in, not a
// change of it, so bytes that came in before the wait began are never missed.
#include <poll.h>

#include <cerrno>

#include "os_platform.h"

namespace vxhost::platform {

SocketWait WaitReadable(uintptr_t socket, int timeoutMs) {
  pollfd entry{static_cast<int>(socket), POLLIN, 0};
  const int ready = ::poll(&entry, 1, timeoutMs < 0 ? -1 : timeoutMs);
  if (ready > 0) return SocketWait::Ready;  // bytes, the peer's close or an error, which the read reports
  if (ready == 0) return SocketWait::TimedOut;
  return errno == EINTR ? SocketWait::Ready : SocketWait::Failed;
}

}  // namespace vxhost::platform
