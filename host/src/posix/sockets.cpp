// Waiting for a socket's bytes with poll, and the stream sockets' blocking reads under a
// receive time-out. poll reports the state the socket is in, not a change of it, so bytes
// that came in before the wait began are never missed; a blocking read returns with them
// at once for the same reason.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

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

const int kSendFlags = MSG_DONTWAIT;

bool PrepareStream(uintptr_t socket) {
  const int fd = static_cast<int>(socket);
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

SocketWait BeforeRead(uintptr_t socket, int timeoutMs, int* armed) {
  // A time-out of 0 means no limit to the system, so a wait that has no time left looks
  // once without blocking.
  if (timeoutMs == 0) return WaitReadable(socket, 0);
  const int wanted = timeoutMs < 0 ? kNoReceiveLimit : timeoutMs;
  if (*armed == wanted) return SocketWait::Ready;
  timeval limit{};
  if (wanted != kNoReceiveLimit) {
    limit.tv_sec = wanted / 1000;
    limit.tv_usec = static_cast<suseconds_t>(wanted % 1000) * 1000;
  }
  if (::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) return SocketWait::Failed;
  *armed = wanted;
  return SocketWait::Ready;
}

}  // namespace vxhost::platform
