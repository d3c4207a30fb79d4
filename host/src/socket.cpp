// The host's socket to one scale, over TCP.
#include "vxhost/socket.h"

#include <cstring>
#include <span>

#include "vxhost/objects/core.h"
#include "vxhost/settings.h"
#include "vxhost/tcp.h"

// Keeps one TCP stream to a scale and turns its results into int returns, with -1 for failure.
// Connect must succeed before SendData or RecvData can work; without a stream both report a closed
// socket. Fail stores the reason and whether bytes had moved, for GetSocketError and Transmit to
// read; a later success does not clear them.
CVXSocket::CVXSocket() = default;
CVXSocket::~CVXSocket() = default;

void CVXSocket::Fail(ESocketError error, bool moved) {
  m_error = error;
  m_transmitted = moved;
}

int CVXSocket::Connect(const char* host, int port, int timeoutMs) {
  m_stream.reset();
  ESocketError error = ESocketError_None;
  m_stream = COsTcpStream::Connect(host, port, timeoutMs, &error);
  if (!m_stream) {
    Fail(error, false);
    return -1;
  }
  return 0;
}

int CVXSocket::SendData(const unsigned char* data, int length, int timeoutMs) {
  if (!m_stream) {
    Fail(ESocketError_Closed, false);
    return -1;
  }
  if (data == nullptr || length <= 0) {
    Fail(ESocketError_Other, false);
    return -1;
  }
  const size_t sent = m_stream->Send(data, static_cast<size_t>(length), timeoutMs);
  if (sent < static_cast<size_t>(length)) {
    // If 4 of 10 bytes went out, the call fails but Transmit returns true, which tells a broken
    // transfer from one that never began.
    Fail(m_stream->Error(), sent > 0);
    return -1;
  }
  return length;
}

int CVXSocket::RecvData(unsigned char** reply, int timeoutMs) {
  if (reply == nullptr) return -1;
  *reply = nullptr;
  if (!m_stream) {
    Fail(ESocketError_Closed, false);
    return -1;
  }
  std::span<const unsigned char> frame;
  if (!m_stream->ReceiveFrame(&frame, timeoutMs)) {
    Fail(m_stream->Error(), !frame.empty());
    return -1;
  }
  *reply = new unsigned char[frame.size()];
  std::memcpy(*reply, frame.data(), frame.size());
  return static_cast<int>(frame.size());
}

void CVXSocket::ShutDown() { m_stream.reset(); }

int CVXSocket::ReConnectToScale(CVXWeighnetScale* scale) {
  if (scale == nullptr) {
    Fail(ESocketError_Other, false);
    return -1;
  }
  return Connect(scale->IPAddress(), scale->Port(), CTechnicalSettings::GetInstance()->SendTimeout());
}

ESocketError CVXSocket::GetSocketError() { return m_error; }

bool CVXSocket::Transmit() { return m_transmitted; }
