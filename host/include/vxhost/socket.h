// The host's socket to one scale. The host opens it before it runs a command; commands
// that talk to the scale themselves send packages and receive replies through it. The
// methods are virtual so that a test can stand in for the scale's connection.
#pragma once

#include <memory>

#include "vxhost/enums.h"
#include "vxhost/export.h"

class CVXWeighnetScale;
class COsTcpStream;

class VXHOST_API CVXSocket {
 public:
  CVXSocket();
  virtual ~CVXSocket();
  CVXSocket(const CVXSocket&) = delete;
  CVXSocket& operator=(const CVXSocket&) = delete;

  // Opens the connection (closing any open one); 0 on success, negative on failure.
  virtual int Connect(const char* host, int port, int timeoutMs);
  // Sends one package; the bytes sent (> 0), or 0 or less on failure.
  virtual int SendData(const unsigned char* data, int length, int timeoutMs);
  // Receives one reply frame into a new[] *reply (freed by the caller with delete[]); its
  // length (> 0), or 0 or less with *reply null on failure.
  virtual int RecvData(unsigned char** reply, int timeoutMs);
  virtual void ShutDown();
  // Connects again to the scale's IPAddress and Port, within the send time-out setting;
  // negative on failure.
  virtual int ReConnectToScale(CVXWeighnetScale* scale);
  // What the last failed call met.
  virtual ESocketError GetSocketError();
  // After a failed send or receive: true when part of a frame had already crossed, so a
  // repeat could make the scale apply a record twice.
  virtual bool Transmit();

 private:
  void Fail(ESocketError error, bool moved);
  std::unique_ptr<COsTcpStream> m_stream;
  ESocketError m_error = ESocketError_None;
  bool m_transmitted = false;
};
