// UDP datagrams of the host's operating-system layer, on Asio for every platform. Receives
// and sends are tried at once on a non-blocking socket and wait through the socket's
// io_context only when the kernel has nothing ready.
#include "vxhost/udp.h"

#include "asio_wait.h"

#include <asio/ip/udp.hpp>

#include <algorithm>

namespace {

using asio::ip::udp;
using vxhost::net::Deadline;
using vxhost::net::WaitReady;

// Brings a sender into the form AddressOf reads back: IPv4 fills the first four bytes of the
// address, IPv6 all sixteen, and ipv6 tells which applies. A mapped address ending in the bytes 1,
// 2, 3, 4 is stored as those four at the front, without the flag, so a sender compares alike
// whichever socket family received it.
COsUdpPeer FromEndpoint(const udp::endpoint& endpoint) {
  COsUdpPeer peer;
  peer.port = endpoint.port();
  asio::ip::address address = endpoint.address();
  // An IPv4 sender reaching an IPv6 socket is the IPv4 address it is.
  if (address.is_v6() && address.to_v6().is_v4_mapped()) address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  if (address.is_v4()) {
    const asio::ip::address_v4::bytes_type bytes = address.to_v4().to_bytes();
    std::copy(bytes.begin(), bytes.end(), peer.address.begin());
  } else {
    const asio::ip::address_v6::bytes_type bytes = address.to_v6().to_bytes();
    std::copy(bytes.begin(), bytes.end(), peer.address.begin());
    peer.ipv6 = true;
  }
  return peer;
}

// The inverse of FromEndpoint. Without the ipv6 flag only the first four bytes count, and whatever
// lies behind them is ignored.
asio::ip::address AddressOf(const COsUdpPeer& peer) {
  if (peer.ipv6) {
    asio::ip::address_v6::bytes_type bytes{};
    std::copy(peer.address.begin(), peer.address.end(), bytes.begin());
    return asio::ip::address_v6(bytes);
  }
  asio::ip::address_v4::bytes_type bytes{};
  std::copy(peer.address.begin(), peer.address.begin() + 4, bytes.begin());
  return asio::ip::address_v4(bytes);
}

// The peer as a socket of the family wants it; false when an IPv6 peer meets an IPv4 socket.
bool ToEndpoint(const COsUdpPeer& peer, const udp& family, udp::endpoint* endpoint) {
  asio::ip::address address = AddressOf(peer);
  if (family == udp::v4() && address.is_v6()) return false;
  // An IPv6 socket cannot send to a plain IPv4 address, so the mapping that FromEndpoint took off
  // is put back; a reply to a received peer thus works on either family.
  if (family == udp::v6() && address.is_v4()) address = asio::ip::make_address_v6(asio::ip::v4_mapped, address.to_v4());
  *endpoint = udp::endpoint(address, peer.port);
  return true;
}

// Blocks until the lookup ends and takes the first result. The port is passed as digits, and
// numeric_service keeps it from being looked up as a service name. On failure *endpoint is left as
// it was; error may be null.
bool Resolve(asio::io_context& io, const char* host, int port, udp::resolver::flags flags, udp::endpoint* endpoint, std::string* error) {
  std::error_code code;
  const udp::resolver::results_type found = udp::resolver(io).resolve(host, std::to_string(port), flags | udp::resolver::numeric_service, code);
  if (code || found.empty()) {
    if (error) *error = std::string("cannot resolve ") + host + ": " + (code ? code.message() : "no address");
    return false;
  }
  *endpoint = *found.begin();
  return true;
}

}  // namespace

struct COsUdpSocket::Impl {
  Impl() : socket(io), buffer(COsUdpSocket::kMaxDatagram + 1) {}
  // Declared before the socket, which refers to it: members are destroyed in reverse order, so the
  // context outlives the socket.
  asio::io_context io;
  udp::socket socket;
  // One byte more than the largest payload, so that nothing that fits is cut.
  std::vector<uint8_t> buffer;
};

std::string COsUdpPeer::Text() const {
  const std::string host = AddressOf(*this).to_string();
  // The brackets keep the colons of an IPv6 address apart from the one before the port.
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool COsUdpPeer::Resolve(const char* host, int port, COsUdpPeer* peer, std::string* error) {
  if (host == nullptr || port < 0 || port > 0xFFFF) {
    if (error) *error = "no host or a port outside 0..65535";
    return false;
  }
  asio::io_context io;
  udp::endpoint endpoint;
  // The leading :: picks the helper above; inside this member the plain name would find the member
  // itself.
  if (!::Resolve(io, host, port, {}, &endpoint, error)) return false;
  *peer = FromEndpoint(endpoint);
  return true;
}

COsUdpSocket::COsUdpSocket(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {
  std::error_code ignored;
  // Asked of the bound socket, since binding to port 0 lets the system choose the number.
  m_port = m_impl->socket.local_endpoint(ignored).port();
}

COsUdpSocket::~COsUdpSocket() = default;

std::unique_ptr<COsUdpSocket> COsUdpSocket::Bind(const char* address, int port, std::string* error) {
  std::string ignored;
  std::string& message = error ? *error : ignored;
  if (address == nullptr || port < 0 || port > 0xFFFF) {
    message = "no address or a port outside 0..65535";
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  udp::endpoint endpoint;
  if (!::Resolve(impl->io, address, port, udp::resolver::passive, &endpoint, &message)) return nullptr;
  std::error_code code;
  udp::socket& socket = impl->socket;
  socket.open(endpoint.protocol(), code);
  // Each step runs only if the ones before it succeeded, so code holds the first failure for the
  // message. The option has to be set before the bind it is to affect.
  if (!code) socket.set_option(udp::socket::reuse_address(true), code);
  if (!code) socket.bind(endpoint, code);
  // Receive and Send rely on would_block to reach their own timed wait; a blocking socket would
  // hold them inside the call, past any deadline.
  if (!code) socket.non_blocking(true, code);
  if (code) {
    message = std::string("cannot bind to ") + address + ":" + std::to_string(port) + ": " + code.message();
    return nullptr;
  }
  return std::unique_ptr<COsUdpSocket>(new COsUdpSocket(std::move(impl)));
}

// Fills *datagram and *sender only when it returns true. The deadline is fixed before the loop, so
// repeated wake-ups share one time limit. Calls share the socket's one buffer and must not
// overlap.
bool COsUdpSocket::Receive(std::vector<uint8_t>* datagram, COsUdpPeer* sender, int timeoutMs) {
  Impl& in = *m_impl;
  const Deadline deadline(timeoutMs);
  for (;;) {
    udp::endpoint from;
    std::error_code code;
    const size_t got = in.socket.receive_from(asio::buffer(in.buffer), from, 0, code);
    if (!code) {
      // An empty datagram is valid: got is 0, and the call succeeds with an empty vector.
      datagram->assign(in.buffer.begin(), in.buffer.begin() + static_cast<std::ptrdiff_t>(got));
      *sender = FromEndpoint(from);
      return true;
    }
    // Another failure (an ICMP error of an earlier send, say) is not a datagram either.
    ESocketError failure = ESocketError_None;
    // A time-out of 0 makes this a poll: one try and no wait.
    if (code != asio::error::would_block || timeoutMs == 0) return false;
    if (!WaitReady(in.io, in.socket, udp::socket::wait_read, deadline, &failure)) return false;
  }
}

bool COsUdpSocket::Send(const uint8_t* data, size_t length, const COsUdpPeer& to, std::string* error) {
  Impl& in = *m_impl;
  udp::endpoint endpoint;
  std::error_code code;
  // The family comes from the socket's own local endpoint, as the peer's form has to match the
  // socket.
  if (!ToEndpoint(to, in.socket.local_endpoint(code).protocol(), &endpoint)) {
    if (error) *error = "an IPv6 peer for an IPv4 socket";
    return false;
  }
  const Deadline deadline(-1);
  for (;;) {
    // A datagram goes out whole or not at all, so unlike the TCP stream's Send there is no partial
    // count to carry on from, and a retry sends the same bytes again.
    in.socket.send_to(asio::buffer(data, length), endpoint, 0, code);
    if (!code) return true;
    ESocketError failure = ESocketError_None;
    if (code != asio::error::would_block || !WaitReady(in.io, in.socket, udp::socket::wait_write, deadline, &failure)) {
      if (error) *error = code.message();
      return false;
    }
  }
}
