// TCP streams and listeners of the host's operating-system layer, on Asio for every
// platform. A read waits for bytes first and reads once: the scale answers after the
// request has gone, so a read tried before the wait would almost always fail. Where the
// platform allows it the read does the waiting itself, under a receive time-out, and
// otherwise the platform's poll waits, level-triggered and one call, where the socket's
// io_context would take several (os_platform.h). Writes are tried at once, as there is
// nearly always room for them, and wait through the io_context only when the kernel has none.
#include "vxhost/tcp.h"

#include "asio_wait.h"
#include "os_platform.h"

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>

#include <algorithm>
#include <string>

#include "vxhost/common.h"

namespace vxhost::net {

ESocketError ToSocketError(const std::error_code& error) {
  if (error == asio::error::timed_out) return ESocketError_Timeout;
  if (error == asio::error::connection_refused) return ESocketError_Refused;
  if (error == asio::error::connection_reset || error == asio::error::broken_pipe ||
      error == asio::error::connection_aborted)
    return ESocketError_Reset;
  // eof is the peer's close; operation_aborted a local shutdown that woke the wait.
  if (error == asio::error::eof || error == asio::error::operation_aborted || error == asio::error::not_connected ||
      error == asio::error::bad_descriptor || error == asio::error::shut_down)
    return ESocketError_Closed;
  return ESocketError_Other;
}

}  // namespace vxhost::net

namespace {

using vxhost::net::Deadline;
using vxhost::net::ToSocketError;
using vxhost::net::WaitReady;
using asio::ip::tcp;

constexpr size_t kReadChunk = 64 * 1024;

}  // namespace

struct COsTcpStream::Impl {
  Impl() : socket(io), buffer(kReadChunk) {}

  // Reads until at least count bytes are buffered; false (with *error set) on time-out,
  // close or failure.
  bool Fill(size_t count, const Deadline& deadline, ESocketError* error);
  // The same, without a call when they are there already, as a frame's rest nearly always is.
  bool Have(size_t count, const Deadline& deadline, ESocketError* error) { return Buffered() >= count || Fill(count, deadline, error); }
  // Waits until there is something to read; false (with *error set) on time-out or failure.
  bool AwaitBytes(const Deadline& deadline, ESocketError* error);
  // Readies the next read to wait until the deadline; false (with *error set) when the time
  // has run out or the socket refuses.
  bool ReadyToRead(const Deadline& deadline, ESocketError* error);
  // Hands out up to count buffered bytes in place; they stay where they are until the next read.
  std::span<const unsigned char> Take(size_t count);
  size_t Buffered() const { return end - begin; }

  asio::io_context io;
  tcp::socket socket;
  // Received bytes not yet handed out: a frame usually arrives in one read, and reading
  // it whole saves the calls of reading field by field.
  std::vector<unsigned char> buffer;
  size_t begin = 0;
  size_t end = 0;
  int armedReceiveMs = vxhost::platform::kNoReceiveLimit;  // the receive time-out the socket holds
};

bool COsTcpStream::Impl::Fill(size_t count, const Deadline& deadline, ESocketError* error) {
  if (!socket.is_open()) {
    *error = ESocketError_Closed;
    return false;
  }
  while (Buffered() < count) {
    // Room behind the buffered bytes for at least the rest of what is asked for.
    if (begin == end) begin = end = 0;
    if (buffer.size() - end < count - Buffered()) {
      std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(begin), buffer.begin() + static_cast<std::ptrdiff_t>(end), buffer.begin());
      end -= begin;
      begin = 0;
      if (buffer.size() < count) buffer.resize(count);
    }
    if (!ReadyToRead(deadline, error)) return false;
    std::error_code failure;
    const size_t got = socket.read_some(asio::buffer(buffer.data() + end, buffer.size() - end), failure);
    end += got;
    // would_block: the wait ran out or woke for nothing; interrupted: a signal came first.
    // Either way the deadline decides whether to wait again.
    if (!failure || failure == asio::error::would_block || failure == asio::error::interrupted) continue;
    *error = ToSocketError(failure);
    return false;
  }
  return true;
}

bool COsTcpStream::Impl::AwaitBytes(const Deadline& deadline, ESocketError* error) {
  switch (vxhost::platform::WaitReadable(static_cast<uintptr_t>(socket.native_handle()), deadline.RemainingMs())) {
    case vxhost::platform::SocketWait::Ready: return true;
    case vxhost::platform::SocketWait::TimedOut: *error = ESocketError_Timeout; return false;
    case vxhost::platform::SocketWait::Failed: break;
  }
  *error = ESocketError_Other;
  return false;
}

bool COsTcpStream::Impl::ReadyToRead(const Deadline& deadline, ESocketError* error) {
  switch (vxhost::platform::BeforeRead(static_cast<uintptr_t>(socket.native_handle()), deadline.RemainingMs(), &armedReceiveMs)) {
    case vxhost::platform::SocketWait::Ready: return true;
    case vxhost::platform::SocketWait::TimedOut: *error = ESocketError_Timeout; return false;
    case vxhost::platform::SocketWait::Failed: break;
  }
  *error = ESocketError_Other;
  return false;
}

std::span<const unsigned char> COsTcpStream::Impl::Take(size_t count) {
  const size_t taken = std::min(count, Buffered());
  const std::span<const unsigned char> bytes(buffer.data() + begin, taken);
  begin += taken;
  return bytes;
}

COsTcpStream::COsTcpStream(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

COsTcpStream::~COsTcpStream() { Close(); }

namespace {

// Every stream is non-blocking to Asio (the waits are the host's own), reads as the
// platform reads best, and sends at once.
bool Prepare(tcp::socket& socket) {
  std::error_code failure;
  socket.set_option(tcp::no_delay(true), failure);
  socket.non_blocking(true, failure);
  return !failure && vxhost::platform::PrepareStream(static_cast<uintptr_t>(socket.native_handle()));
}

}  // namespace

std::unique_ptr<COsTcpStream> COsTcpStream::Connect(const char* host, int port, int timeoutMs, ESocketError* error) {
  ESocketError ignored = ESocketError_None;
  ESocketError* failure = error ? error : &ignored;
  *failure = ESocketError_Other;
  if (host == nullptr || port <= 0 || port > 0xFFFF) return nullptr;
  auto impl = std::make_unique<Impl>();
  std::error_code code;
  const tcp::resolver::results_type addresses = tcp::resolver(impl->io).resolve(host, std::to_string(port), code);
  if (code || addresses.empty()) return nullptr;
  const Deadline deadline(timeoutMs);
  bool done = false;
  asio::async_connect(impl->socket, addresses, [&](const std::error_code& result, const tcp::endpoint&) {
    code = result;
    done = true;
  });
  if (!vxhost::net::Await(impl->io, impl->socket, done, deadline)) {
    *failure = ESocketError_Timeout;
    return nullptr;
  }
  if (code) {
    *failure = ToSocketError(code);
    return nullptr;
  }
  if (!Prepare(impl->socket)) return nullptr;
  *failure = ESocketError_None;
  return std::unique_ptr<COsTcpStream>(new COsTcpStream(std::move(impl)));
}

size_t COsTcpStream::Send(const unsigned char* data, size_t length, int timeoutMs) {
  if (!m_impl->socket.is_open()) {
    m_error = ESocketError_Closed;
    return 0;
  }
  const Deadline deadline(timeoutMs);
  size_t sent = 0;
  while (sent < length) {
    std::error_code failure;
    sent += m_impl->socket.send(asio::buffer(data + sent, length - sent), vxhost::platform::kSendFlags, failure);
    if (!failure) continue;
    if (failure == asio::error::would_block) {
      if (!WaitReady(m_impl->io, m_impl->socket, tcp::socket::wait_write, deadline, &m_error)) return sent;
      continue;
    }
    m_error = ToSocketError(failure);
    return sent;
  }
  return sent;
}

size_t COsTcpStream::Receive(unsigned char* data, size_t length, int timeoutMs) {
  m_impl->Fill(length, Deadline(timeoutMs), &m_error);
  const size_t taken = std::min(length, m_impl->Buffered());
  std::copy_n(m_impl->buffer.begin() + static_cast<std::ptrdiff_t>(m_impl->begin), taken, data);
  m_impl->begin += taken;
  return taken;
}

bool COsTcpStream::ReceiveFrame(std::vector<unsigned char>* frame, int timeoutMs) {
  std::span<const unsigned char> received;
  const bool whole = ReceiveFrame(&received, timeoutMs);
  frame->assign(received.begin(), received.end());
  return whole;
}

bool COsTcpStream::ReceiveFrame(std::span<const unsigned char>* frame, int timeoutMs) {
  constexpr size_t kLengthEnd = vxframe::kOffsetLength + 2;  // STX and the length field
  const Deadline deadline(timeoutMs);
  Impl& in = *m_impl;
  // What arrived of a frame that does not complete is handed out with the failure.
  auto incomplete = [&] {
    *frame = in.Take(in.Buffered());
    return false;
  };
  if (!in.Fill(1, deadline, &m_error)) return incomplete();
  if (in.buffer[in.begin] != vxframe::kStx) {
    *frame = in.Take(1);
    return true;
  }
  if (!in.Have(kLengthEnd, deadline, &m_error)) return incomplete();
  const size_t length = in.buffer[in.begin + 1] | (static_cast<size_t>(in.buffer[in.begin + 2]) << 8);
  const size_t whole = std::max(length, kLengthEnd);
  if (!in.Have(whole, deadline, &m_error)) return incomplete();
  *frame = in.Take(whole);
  return true;
}

bool COsTcpStream::WaitReadable(int timeoutMs) {
  if (!m_impl->socket.is_open()) return false;
  if (m_impl->Buffered() > 0) return true;
  ESocketError error = ESocketError_None;
  return m_impl->AwaitBytes(Deadline(timeoutMs), &error);
}

void COsTcpStream::Shutdown() {
  // The shutdown itself only hands the socket's handle to the system, which ends a wait to
  // read at once with the close. A wait to write runs in the socket's io_context, and Asio's
  // sockets are not to be touched there by two threads at once: its cancel is run by the
  // thread that uses the stream, inside that wait or its next one.
  Impl* impl = m_impl.get();
  std::error_code ignored;
  impl->socket.shutdown(tcp::socket::shutdown_both, ignored);
  asio::post(impl->io, [impl] {
    std::error_code ignored;
    impl->socket.cancel(ignored);
  });
}

void COsTcpStream::Close() {
  if (!m_impl->socket.is_open()) return;
  std::error_code ignored;
  m_impl->socket.shutdown(tcp::socket::shutdown_both, ignored);
  m_impl->socket.close(ignored);
}

struct COsTcpListener::Impl {
  Impl() : acceptor(io) {}
  asio::io_context io;
  tcp::acceptor acceptor;
};

COsTcpListener::COsTcpListener(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

COsTcpListener::~COsTcpListener() = default;

std::unique_ptr<COsTcpListener> COsTcpListener::Listen(const char* address, int port, std::string* error) {
  std::string ignored;
  std::string& message = error ? *error : ignored;
  if (address == nullptr || port < 0 || port > 0xFFFF) {
    message = "no address or port out of range";
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  std::error_code code;
  const tcp::resolver::results_type found =
      tcp::resolver(impl->io).resolve(address, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service, code);
  if (code || found.empty()) {
    message = std::string("cannot resolve ") + address + ": " + (code ? code.message() : "no address");
    return nullptr;
  }
  const tcp::endpoint endpoint = *found.begin();
  tcp::acceptor& acceptor = impl->acceptor;
  acceptor.open(endpoint.protocol(), code);
#if !defined(_WIN32)
  // A restarted simulator takes its port back at once. Windows' SO_REUSEADDR would
  // instead let a second listener take a port in use, so it is left off there.
  if (!code) acceptor.set_option(tcp::acceptor::reuse_address(true), code);
#endif
  if (!code) acceptor.bind(endpoint, code);
  if (!code) acceptor.listen(16, code);
  if (!code) acceptor.non_blocking(true, code);
  if (code) {
    message = std::string("cannot listen on ") + address + ":" + std::to_string(port) + ": " + code.message();
    return nullptr;
  }
  return std::unique_ptr<COsTcpListener>(new COsTcpListener(std::move(impl)));
}

int COsTcpListener::Port() const {
  std::error_code ignored;
  return m_impl->acceptor.local_endpoint(ignored).port();
}

std::unique_ptr<COsTcpStream> COsTcpListener::Accept(int timeoutMs) {
  const Deadline deadline(timeoutMs);
  auto stream = std::make_unique<COsTcpStream::Impl>();
  for (;;) {
    std::error_code failure;
    m_impl->acceptor.accept(stream->socket, failure);
    if (!failure) break;
    ESocketError error = ESocketError_None;
    if (failure != asio::error::would_block ||
        !WaitReady(m_impl->io, m_impl->acceptor, tcp::acceptor::wait_read, deadline, &error))
      return nullptr;
  }
  if (!Prepare(stream->socket)) return nullptr;
  return std::unique_ptr<COsTcpStream>(new COsTcpStream(std::move(stream)));
}
