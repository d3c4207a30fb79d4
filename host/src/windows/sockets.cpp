// Waiting for a socket's bytes with WSAPoll, which reports the state the socket is in, not
// a change of it, so bytes that came in before the wait began are never missed. Stream
// sockets stay non-blocking and every read waits here first: a socket whose receive
// time-out ran out can no longer be used.
#include <winsock2.h>

#include "os_platform.h"

namespace vxhost::platform {

SocketWait WaitReadable(uintptr_t socket, int timeoutMs) {
  WSAPOLLFD entry{static_cast<SOCKET>(socket), POLLRDNORM, 0};
  const int ready = ::WSAPoll(&entry, 1, timeoutMs < 0 ? -1 : timeoutMs);
  if (ready > 0) return SocketWait::Ready;  // bytes, the peer's close or an error, which the read reports
  return ready == 0 ? SocketWait::TimedOut : SocketWait::Failed;
}

const int kSendFlags = 0;

bool PrepareStream(uintptr_t) { return true; }

SocketWait BeforeRead(uintptr_t socket, int timeoutMs, int*) { return WaitReadable(socket, timeoutMs); }

}  // namespace vxhost::platform
