// TCP streams and listeners of the host's operating-system layer. Time-outs are in
// milliseconds and bound the whole call; a negative time-out waits without a limit.
// Every stream runs with TCP_NODELAY: the scale protocol is stop-and-wait, and Nagle's
// algorithm would hold each small frame back for a round trip.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "vxhost/enums.h"
#include "vxhost/export.h"

class VXHOST_API COsTcpStream {
 public:
  ~COsTcpStream();
  COsTcpStream(const COsTcpStream&) = delete;
  COsTcpStream& operator=(const COsTcpStream&) = delete;

  // Connects to host:port (a name or a numeric address); null and *error set on failure.
  static std::unique_ptr<COsTcpStream> Connect(const char* host, int port, int timeoutMs, ESocketError* error);

  // Sends all length bytes in one write where the kernel takes them. Returns the bytes
  // moved; fewer than length means failure, and Error() tells why.
  size_t Send(const unsigned char* data, size_t length, int timeoutMs);
  // Receives exactly length bytes; returns the bytes moved (fewer: see Error()).
  size_t Receive(unsigned char* data, size_t length, int timeoutMs);
  // Receives one scale frame: an STX frame by its length field (a length field below 3
  // ends the frame after the field), or else the single byte that arrived, such as the
  // acknowledgement 6. *frame holds every byte that arrived; true when the frame is whole.
  // Bytes that arrive behind the frame wait for the next call.
  bool ReceiveFrame(std::vector<unsigned char>* frame, int timeoutMs);
  // The same, with *frame the bytes where the stream received them: valid until the next
  // call on the stream, so that a caller who keeps them copies them once.
  bool ReceiveFrame(std::span<const unsigned char>* frame, int timeoutMs);
  // True when bytes, or the peer's close, wait to be read.
  bool WaitReadable(int timeoutMs);

  ESocketError Error() const { return m_error; }
  // Ends both directions but keeps the stream, which wakes a thread waiting on it. The one
  // call another thread may make while the stream is in use.
  void Shutdown();
  void Close();

 private:
  struct Impl;  // the Asio socket and the bytes received ahead of the caller
  explicit COsTcpStream(std::unique_ptr<Impl> impl);
  friend class COsTcpListener;
  std::unique_ptr<Impl> m_impl;
  ESocketError m_error = ESocketError_None;
};

class VXHOST_API COsTcpListener {
 public:
  ~COsTcpListener();
  COsTcpListener(const COsTcpListener&) = delete;
  COsTcpListener& operator=(const COsTcpListener&) = delete;

  // Listens on address:port; port 0 takes an ephemeral port (see Port). Null and *error
  // set on failure.
  static std::unique_ptr<COsTcpListener> Listen(const char* address, int port, std::string* error);
  int Port() const;
  // The next connection, or null when none arrives within the time-out.
  std::unique_ptr<COsTcpStream> Accept(int timeoutMs);

 private:
  struct Impl;
  explicit COsTcpListener(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};
