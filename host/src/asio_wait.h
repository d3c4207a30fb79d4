// Waiting with a time-out on Asio's objects, shared by the host's TCP and UDP sockets. Each
// socket owns its own io_context, run only by the thread that calls the socket, so that a
// call waits for its own operation alone.
#pragma once

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <limits>
#include <system_error>

#include "vxhost/enums.h"

namespace vxhost::net {

using Clock = std::chrono::steady_clock;

// The end of a call's time-out; a negative time-out has none. The time-out runs from the
// call's first wait: what a call does before it does not wait, and a call that never has to
// wait, such as a send the kernel takes at once, reads no clock.
class Deadline {
 public:
  explicit Deadline(int timeoutMs) : m_timeoutMs(timeoutMs) {}
  bool Unlimited() const { return m_timeoutMs < 0; }
  Clock::time_point End() const {
    Start();
    return m_end;
  }
  // The time left in whole milliseconds, rounded up so that a wait does not end short of
  // the deadline; -1 when there is none.
  int RemainingMs() const {
    if (Unlimited()) return -1;
    if (!m_started) {
      Start();
      return m_timeoutMs;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_end - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, std::numeric_limits<int>::max()));
  }

 private:
  void Start() const {
    if (m_started) return;
    m_end = Clock::now() + std::chrono::milliseconds(Unlimited() ? 0 : m_timeoutMs);
    m_started = true;
  }
  int m_timeoutMs;
  mutable bool m_started = false;  // the clock is read at the first wait
  mutable Clock::time_point m_end;
};

ESocketError ToSocketError(const std::error_code& error);

// Runs io until the operation just started on object calls its handler, which sets *done,
// or the deadline passes. On time-out the operation is cancelled and its handler run out,
// so nothing refers to the caller's frame afterwards. True when it completed in time.
template <typename IoObject>
bool Await(asio::io_context& io, IoObject& object, const bool& done, const Deadline& deadline) {
  io.restart();
  while (!done && (deadline.Unlimited() ? io.run_one() : io.run_one_until(deadline.End())) > 0) {
  }
  if (done) return true;
  std::error_code ignored;
  object.cancel(ignored);
  io.restart();
  while (!done && io.run_one() > 0) {
  }
  return false;
}

// Waits until object is ready for the direction (asio's wait_read or wait_write); false
// with *error set on time-out or failure.
template <typename IoObject, typename WaitType>
bool WaitReady(asio::io_context& io, IoObject& object, WaitType direction, const Deadline& deadline, ESocketError* error) {
  bool done = false;
  std::error_code result;
  object.async_wait(direction, [&](const std::error_code& code) {
    result = code;
    done = true;
  });
  if (!Await(io, object, done, deadline)) {
    *error = ESocketError_Timeout;
    return false;
  }
  if (result) {
    *error = ToSocketError(result);
    return false;
  }
  return true;
}

}  // namespace vxhost::net
