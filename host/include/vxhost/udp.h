// UDP datagrams of the host's operating-system layer (on Asio, as the TCP streams): the
// real-time transport, where a scale pushes each sale as one datagram and takes the reply
// datagram as its acknowledgement. Time-outs are in milliseconds; a negative time-out waits without a limit.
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
  // *sender filled; false when none arrived within the time-out. A time-out of 0 takes
  // only what has arrived already.
  bool Receive(std::vector<uint8_t>* datagram, COsUdpPeer* sender, int timeoutMs);
  // Sends one datagram; false when the system refused it (*error then says why).
  bool Send(const uint8_t* data, size_t length, const COsUdpPeer& to, std::string* error = nullptr);

 private:
  struct Impl;  // the Asio socket and its receive buffer
  explicit COsUdpSocket(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
  int m_port = 0;
};
