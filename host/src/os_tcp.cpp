// TCP streams and listeners of the host's operating-system layer.
#include "vxhost/tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "vxhost/common.h"

namespace {

using Clock = std::chrono::steady_clock;

// The end of a call's time-out; a negative time-out has none.
class Deadline {
 public:
  explicit Deadline(int timeoutMs) : m_unlimited(timeoutMs < 0), m_end(Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs)) {}
  // What is left of it, as poll's time-out argument.
  int Remaining() const {
    if (m_unlimited) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  }

 private:
  bool m_unlimited;
  Clock::time_point m_end;
};

ESocketError FromErrno(int error) {
  switch (error) {
    case ETIMEDOUT: return ESocketError_Timeout;
    case ECONNREFUSED: return ESocketError_Refused;
    case ECONNRESET:
    case EPIPE: return ESocketError_Reset;
    default: return ESocketError_Other;
  }
}

// Waits for events on fd; false (with *error set) on time-out or failure.
bool WaitFor(int fd, short events, const Deadline& deadline, ESocketError* error) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, deadline.Remaining());
    if (ready > 0) return true;
    if (ready == 0) {
      *error = ESocketError_Timeout;
      return false;
    }
    if (errno != EINTR) {
      *error = FromErrno(errno);
      return false;
    }
  }
}

bool SetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void Prepare(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  SetNonBlocking(fd);
}

int ConnectOne(const addrinfo* address, const Deadline& deadline, ESocketError* error) {
  const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
  if (fd < 0) {
    *error = FromErrno(errno);
    return -1;
  }
  Prepare(fd);
  if (::connect(fd, address->ai_addr, address->ai_addrlen) == 0) return fd;
  if (errno == EINPROGRESS && WaitFor(fd, POLLOUT, deadline, error)) {
    int failure = 0;
    socklen_t size = sizeof failure;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) == 0 && failure == 0) return fd;
    *error = FromErrno(failure);
  } else if (errno != EINPROGRESS) {
    *error = FromErrno(errno);
  }
  ::close(fd);
  return -1;
}

}  // namespace

COsTcpStream::~COsTcpStream() { Close(); }

std::unique_ptr<COsTcpStream> COsTcpStream::Connect(const char* host, int port, int timeoutMs, ESocketError* error) {
  ESocketError ignored = ESocketError_None;
  ESocketError* failure = error ? error : &ignored;
  *failure = ESocketError_Other;
  if (host == nullptr || port <= 0 || port > 0xFFFF) return nullptr;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host, std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr) return nullptr;
  const Deadline deadline(timeoutMs);
  int fd = -1;
  for (const addrinfo* address = found; address != nullptr && fd < 0; address = address->ai_next)
    fd = ConnectOne(address, deadline, failure);
  ::freeaddrinfo(found);
  if (fd < 0) return nullptr;
  *failure = ESocketError_None;
  return std::unique_ptr<COsTcpStream>(new COsTcpStream(fd));
}

size_t COsTcpStream::Send(const unsigned char* data, size_t length, int timeoutMs) {
  if (m_fd < 0) {
    m_error = ESocketError_Closed;
    return 0;
  }
  const Deadline deadline(timeoutMs);
  size_t sent = 0;
  while (sent < length) {
    const ssize_t count = ::send(m_fd, data + sent, length - sent, MSG_NOSIGNAL);
    if (count > 0) {
      sent += static_cast<size_t>(count);
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(m_fd, POLLOUT, deadline, &m_error)) return sent;
      continue;
    }
    m_error = FromErrno(errno);
    return sent;
  }
  return sent;
}

size_t COsTcpStream::Receive(unsigned char* data, size_t length, int timeoutMs) {
  if (m_fd < 0) {
    m_error = ESocketError_Closed;
    return 0;
  }
  const Deadline deadline(timeoutMs);
  size_t received = 0;
  while (received < length) {
    const ssize_t count = ::recv(m_fd, data + received, length - received, 0);
    if (count > 0) {
      received += static_cast<size_t>(count);
      continue;
    }
    if (count == 0) {
      m_error = ESocketError_Closed;
      return received;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!WaitFor(m_fd, POLLIN, deadline, &m_error)) return received;
      continue;
    }
    m_error = FromErrno(errno);
    return received;
  }
  return received;
}

bool COsTcpStream::ReceiveFrame(std::vector<unsigned char>* frame, int timeoutMs) {
  constexpr size_t kLengthEnd = vxframe::kOffsetLength + 2;  // STX and the length field
  const Deadline deadline(timeoutMs);
  frame->assign(kLengthEnd, 0);
  const size_t first = Receive(frame->data(), 1, deadline.Remaining());
  if (first == 0) {
    frame->clear();
    return false;
  }
  if ((*frame)[0] != vxframe::kStx) {
    frame->resize(1);
    return true;
  }
  const size_t field = Receive(frame->data() + 1, kLengthEnd - 1, deadline.Remaining());
  if (field < kLengthEnd - 1) {
    frame->resize(1 + field);
    return false;
  }
  const size_t length = (*frame)[1] | (static_cast<size_t>((*frame)[2]) << 8);
  if (length <= kLengthEnd) return true;
  frame->resize(length);
  const size_t rest = Receive(frame->data() + kLengthEnd, length - kLengthEnd, deadline.Remaining());
  frame->resize(kLengthEnd + rest);
  return rest == length - kLengthEnd;
}

bool COsTcpStream::WaitReadable(int timeoutMs) {
  if (m_fd < 0) return false;
  ESocketError error = ESocketError_None;
  return WaitFor(m_fd, POLLIN, Deadline(timeoutMs), &error);
}

void COsTcpStream::Shutdown() {
  if (m_fd >= 0) ::shutdown(m_fd, SHUT_RDWR);
}

void COsTcpStream::Close() {
  if (m_fd < 0) return;
  ::shutdown(m_fd, SHUT_RDWR);
  ::close(m_fd);
  m_fd = -1;
}

COsTcpListener::~COsTcpListener() {
  if (m_fd >= 0) ::close(m_fd);
}

std::unique_ptr<COsTcpListener> COsTcpListener::Listen(const char* address, int port, std::string* error) {
  std::string ignored;
  std::string& message = error ? *error : ignored;
  if (address == nullptr || port < 0 || port > 0xFFFF) {
    message = "no address or a port outside 0..65535";
    return nullptr;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const int lookup = ::getaddrinfo(address, std::to_string(port).c_str(), &hints, &found);
  if (lookup != 0 || found == nullptr) {
    message = std::string("cannot resolve ") + address + ": " + ::gai_strerror(lookup);
    return nullptr;
  }
  int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
  const int on = 1;
  if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (fd < 0 || ::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, 16) != 0 || !SetNonBlocking(fd)) {
    message = std::string("cannot listen on ") + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    ::freeaddrinfo(found);
    return nullptr;
  }
  ::freeaddrinfo(found);
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
  const in_port_t network = bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                        : reinterpret_cast<sockaddr_in*>(&bound)->sin_port;
  return std::unique_ptr<COsTcpListener>(new COsTcpListener(fd, ntohs(network)));
}

std::unique_ptr<COsTcpStream> COsTcpListener::Accept(int timeoutMs) {
  ESocketError error = ESocketError_None;
  if (!WaitFor(m_fd, POLLIN, Deadline(timeoutMs), &error)) return nullptr;
  const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return nullptr;
  Prepare(fd);
  return std::unique_ptr<COsTcpStream>(new COsTcpStream(fd));
}
