// UDP datagrams of the host's operating-system layer: the real-time transport, where a
// scale pushes each sale as one datagram and takes the reply datagram as its
// acknowledgement. Time-outs are in milliseconds; a negative time-out waits without a limit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vxhost/export.h"

// The address a datagram came from or goes to. An IPv4 sender that reaches an IPv6
// socket is kept as the IPv4 address it is.
struct VXHOST_API COsUdpPeer {
  std::array<uint8_t, 16> address{};  // network order; IPv4 in the first four bytes
  bool ipv6 = false;
  uint16_t port = 0;

  // "192.168.1.27:5001", or "[fe80::1]:5001" for IPv6.
  std::string Text() const;
  // A numeric address or a host name with a port; false and *error set when it does not resolve.
  static bool Resolve(const char* host, int port, COsUdpPeer* peer, std::string* error);
  bool operator==(const COsUdpPeer& other) const = default;
};

class VXHOST_API COsUdpSocket {
 public:
  // The largest payload one datagram can carry over IPv4.
  static constexpr size_t kMaxDatagram = 65507;

  ~COsUdpSocket();
  COsUdpSocket(const COsUdpSocket&) = delete;
  COsUdpSocket& operator=(const COsUdpSocket&) = delete;

  // Bound to address:port; port 0 takes an ephemeral port (see Port). Null and *error set
  // on failure.
  static std::unique_ptr<COsUdpSocket> Bind(const char* address, int port, std::string* error);
  int Port() const { return m_port; }

  // The next datagram, whole (a datagram of 0 bytes is one too): true with *datagram and
  // *sender filled. False when none arrived within the time-out, or when a signal
  // interrupted the wait, so that the caller can look at what the signal set.
  bool Receive(std::vector<uint8_t>* datagram, COsUdpPeer* sender, int timeoutMs);
  // Sends one datagram; false when the system refused it (*error then says why).
  bool Send(const uint8_t* data, size_t length, const COsUdpPeer& to, std::string* error = nullptr);

 private:
  COsUdpSocket(int fd, int port, bool ipv6) : m_fd(fd), m_port(port), m_ipv6(ipv6) {}
  int m_fd;
  int m_port;
  bool m_ipv6;  // the socket's family: IPv4 peers are sent to as mapped addresses
};
