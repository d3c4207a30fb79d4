// TCP streams and listeners of the host's operating-system layer. Time-outs are in
// milliseconds and bound the whole call; a negative time-out waits without a limit.
// Every stream runs with TCP_NODELAY: the scale protocol is stop-and-wait, and Nagle's
// algorithm would hold each small frame back for a round trip.
#pragma once

#include <cstddef>
#include <memory>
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
  // True when bytes, or the peer's close, wait to be read.
  bool WaitReadable(int timeoutMs);

  ESocketError Error() const { return m_error; }
  // Ends both directions but keeps the stream, which wakes a thread waiting on it.
  void Shutdown();
  void Close();

 private:
  explicit COsTcpStream(int fd);
  friend class COsTcpListener;
  // Reads until at least count bytes are buffered; false on time-out, close or failure.
  bool Fill(size_t count, int timeoutMs);
  // Moves up to count buffered bytes to the end of *out.
  void Take(size_t count, std::vector<unsigned char>* out);
  size_t Buffered() const { return m_end - m_begin; }

  int m_fd;
  ESocketError m_error = ESocketError_None;
  // Received bytes not yet handed out: a frame usually arrives in one read, and reading
  // it whole saves the calls of reading field by field.
  std::vector<unsigned char> m_buffer;
  size_t m_begin = 0;
  size_t m_end = 0;
};

class VXHOST_API COsTcpListener {
 public:
  ~COsTcpListener();
  COsTcpListener(const COsTcpListener&) = delete;
  COsTcpListener& operator=(const COsTcpListener&) = delete;

  // Listens on address:port; port 0 takes an ephemeral port (see Port). Null and *error
  // set on failure.
  static std::unique_ptr<COsTcpListener> Listen(const char* address, int port, std::string* error);
  int Port() const { return m_port; }
  // The next connection, or null when none arrives within the time-out.
  std::unique_ptr<COsTcpStream> Accept(int timeoutMs);

 private:
  COsTcpListener(int fd, int port) : m_fd(fd), m_port(port) {}
  int m_fd;
  int m_port;
};
