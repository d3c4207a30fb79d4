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

#include <algorithm>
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

namespace {
constexpr size_t kReadChunk = 64 * 1024;
}  // namespace

COsTcpStream::COsTcpStream(int fd) : m_fd(fd), m_buffer(kReadChunk) {}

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

bool COsTcpStream::Fill(size_t count, int timeoutMs) {
  if (m_fd < 0) {
    m_error = ESocketError_Closed;
    return false;
  }
  const Deadline deadline(timeoutMs);
  while (Buffered() < count) {
    // Room behind the buffered bytes for at least the rest of what is asked for.
    if (m_begin == m_end) m_begin = m_end = 0;
    if (m_buffer.size() - m_end < count - Buffered()) {
      std::copy(m_buffer.begin() + static_cast<std::ptrdiff_t>(m_begin), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_end), m_buffer.begin());
      m_end -= m_begin;
      m_begin = 0;
      if (m_buffer.size() < count) m_buffer.resize(count);
    }
    const ssize_t got = ::recv(m_fd, m_buffer.data() + m_end, m_buffer.size() - m_end, 0);
    if (got > 0) {
      m_end += static_cast<size_t>(got);
      continue;
    }
    if (got == 0) {
      m_error = ESocketError_Closed;
      return false;
    }
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(m_fd, POLLIN, deadline, &m_error)) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) m_error = FromErrno(errno);
    return false;
  }
  return true;
}

void COsTcpStream::Take(size_t count, std::vector<unsigned char>* out) {
  const size_t taken = std::min(count, Buffered());
  out->insert(out->end(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_begin),
              m_buffer.begin() + static_cast<std::ptrdiff_t>(m_begin + taken));
  m_begin += taken;
}

size_t COsTcpStream::Receive(unsigned char* data, size_t length, int timeoutMs) {
  Fill(length, timeoutMs);
  const size_t taken = std::min(length, Buffered());
  std::copy_n(m_buffer.begin() + static_cast<std::ptrdiff_t>(m_begin), taken, data);
  m_begin += taken;
  return taken;
}

bool COsTcpStream::ReceiveFrame(std::vector<unsigned char>* frame, int timeoutMs) {
  constexpr size_t kLengthEnd = vxframe::kOffsetLength + 2;  // STX and the length field
  const Deadline deadline(timeoutMs);
  frame->clear();
  // What arrived of a frame that does not complete is handed out with the failure.
  auto incomplete = [&] {
    Take(Buffered(), frame);
    return false;
  };
  if (!Fill(1, deadline.Remaining())) return incomplete();
  if (m_buffer[m_begin] != vxframe::kStx) {
    Take(1, frame);
    return true;
  }
  if (!Fill(kLengthEnd, deadline.Remaining())) return incomplete();
  const size_t length = m_buffer[m_begin + 1] | (static_cast<size_t>(m_buffer[m_begin + 2]) << 8);
  const size_t whole = std::max(length, kLengthEnd);
  if (!Fill(whole, deadline.Remaining())) return incomplete();
  Take(whole, frame);
  return true;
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
