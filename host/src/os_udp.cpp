// UDP datagrams of the host's operating-system layer.
#include "vxhost/udp.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

COsUdpPeer FromSockaddr(const sockaddr_storage& from) {
  COsUdpPeer peer;
  if (from.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(from);
    peer.port = ntohs(v6.sin6_port);
    const uint8_t* bytes = v6.sin6_addr.s6_addr;
    if (std::equal(bytes, bytes + sizeof kMappedPrefix, kMappedPrefix)) {
      std::copy(bytes + 12, bytes + 16, peer.address.begin());
    } else {
      std::copy(bytes, bytes + 16, peer.address.begin());
      peer.ipv6 = true;
    }
    return peer;
  }
  const auto& v4 = reinterpret_cast<const sockaddr_in&>(from);
  peer.port = ntohs(v4.sin_port);
  std::memcpy(peer.address.data(), &v4.sin_addr, 4);
  return peer;
}

// The peer as the socket's family wants it; false when an IPv6 peer meets an IPv4 socket.
bool ToSockaddr(const COsUdpPeer& peer, bool socketIpv6, sockaddr_storage* to, socklen_t* size) {
  *to = {};
  if (!socketIpv6) {
    if (peer.ipv6) return false;
    auto& v4 = reinterpret_cast<sockaddr_in&>(*to);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(peer.port);
    std::memcpy(&v4.sin_addr, peer.address.data(), 4);
    *size = sizeof v4;
    return true;
  }
  auto& v6 = reinterpret_cast<sockaddr_in6&>(*to);
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(peer.port);
  if (peer.ipv6) {
    std::copy(peer.address.begin(), peer.address.end(), v6.sin6_addr.s6_addr);
  } else {
    std::copy(std::begin(kMappedPrefix), std::end(kMappedPrefix), v6.sin6_addr.s6_addr);
    std::copy(peer.address.begin(), peer.address.begin() + 4, v6.sin6_addr.s6_addr + 12);
  }
  *size = sizeof v6;
  return true;
}

bool Lookup(const char* host, int port, bool passive, addrinfo** found, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = passive ? AI_PASSIVE : 0;
  const int lookup = ::getaddrinfo(host, std::to_string(port).c_str(), &hints, found);
  if (lookup == 0 && *found != nullptr) return true;
  if (error) *error = std::string("cannot resolve ") + host + ": " + ::gai_strerror(lookup);
  return false;
}

// The buffer every datagram is read into: one byte more than the largest payload, so that
// nothing that fits is cut.
thread_local std::vector<uint8_t> t_receiveBuffer(COsUdpSocket::kMaxDatagram + 1);

}  // namespace

std::string COsUdpPeer::Text() const {
  char text[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(ipv6 ? AF_INET6 : AF_INET, address.data(), text, sizeof text);
  const std::string host = ipv6 ? "[" + std::string(text) + "]" : std::string(text);
  return host + ":" + std::to_string(port);
}

bool COsUdpPeer::Resolve(const char* host, int port, COsUdpPeer* peer, std::string* error) {
  if (host == nullptr || port < 0 || port > 0xFFFF) {
    if (error) *error = "no host or a port outside 0..65535";
    return false;
  }
  addrinfo* found = nullptr;
  if (!Lookup(host, port, false, &found, error)) return false;
  sockaddr_storage address{};
  std::memcpy(&address, found->ai_addr, std::min<size_t>(found->ai_addrlen, sizeof address));
  ::freeaddrinfo(found);
  *peer = FromSockaddr(address);
  return true;
}

COsUdpSocket::~COsUdpSocket() {
  if (m_fd >= 0) ::close(m_fd);
}

std::unique_ptr<COsUdpSocket> COsUdpSocket::Bind(const char* address, int port, std::string* error) {
  std::string ignored;
  std::string& message = error ? *error : ignored;
  if (address == nullptr || port < 0 || port > 0xFFFF) {
    message = "no address or a port outside 0..65535";
    return nullptr;
  }
  addrinfo* found = nullptr;
  if (!Lookup(address, port, true, &found, &message)) return nullptr;
  const int fd = ::socket(found->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const bool ipv6 = found->ai_family == AF_INET6;
  const int on = 1;
  if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (fd < 0 || ::bind(fd, found->ai_addr, found->ai_addrlen) != 0) {
    message = std::string("cannot bind to ") + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    ::freeaddrinfo(found);
    return nullptr;
  }
  ::freeaddrinfo(found);
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
  return std::unique_ptr<COsUdpSocket>(new COsUdpSocket(fd, FromSockaddr(bound).port, ipv6));
}

bool COsUdpSocket::Receive(std::vector<uint8_t>* datagram, COsUdpPeer* sender, int timeoutMs) {
  pollfd entry{m_fd, POLLIN, 0};
  if (::poll(&entry, 1, timeoutMs < 0 ? -1 : timeoutMs) <= 0) return false;
  sockaddr_storage from{};
  socklen_t size = sizeof from;
  std::vector<uint8_t>& buffer = t_receiveBuffer;
  const ssize_t got = ::recvfrom(m_fd, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &size);
  if (got < 0) return false;
  datagram->assign(buffer.begin(), buffer.begin() + got);
  *sender = FromSockaddr(from);
  return true;
}

bool COsUdpSocket::Send(const uint8_t* data, size_t length, const COsUdpPeer& to, std::string* error) {
  sockaddr_storage address{};
  socklen_t size = 0;
  if (!ToSockaddr(to, m_ipv6, &address, &size)) {
    if (error) *error = "an IPv6 peer for an IPv4 socket";
    return false;
  }
  static const uint8_t kNothing = 0;
  for (;;) {
    const ssize_t sent = ::sendto(m_fd, length == 0 ? &kNothing : data, length, 0, reinterpret_cast<sockaddr*>(&address), size);
    if (sent >= 0) return true;
    if (errno == EINTR) continue;
    if (error) *error = std::strerror(errno);
    return false;
  }
}
