// A store's side of a link to head office, on a thread of its own: connected when needed,
// doing its work in steps, waiting between them, and after a failure trying again after a
// wait that doubles up to a cap, while the store goes on without head office.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "service/pg_connection.h"
#include "service/store_config.h"
#include "service/store_service_events.h"

namespace n27 {

class ChainWorker {
 public:
  ChainWorker(std::string name, ChainSection chain, ServiceEvents events);
  virtual ~ChainWorker() = default;
  ChainWorker(const ChainWorker&) = delete;
  ChainWorker& operator=(const ChainWorker&) = delete;

 protected:
  // Starts the thread; the derived class's constructor calls it last, Stop its destructor first.
  void Start();
  void Stop();
  // A new connection, checked, before the first step on it.
  virtual void Connected(PgConnection& connection) = 0;
  // One step of the work; true when more is waiting at once.
  virtual bool Step(PgConnection& connection) = 0;
  // Waits between steps with nothing to do; a wait for a notification, by default the poll.
  virtual void Idle(PgConnection& connection);
  // Waits up to `lasting`; false once stopped.
  bool Pause(std::chrono::milliseconds lasting);
  bool Stopping() const { return m_stop; }
  const ChainSection& Chain() const { return m_chain; }
  void Event(const std::string& line) const { m_events("n27 serve: " + m_name + ": " + line); }

 private:
  void Run();
  std::string m_name;
  ChainSection m_chain;
  ServiceEvents m_events;
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::thread m_thread;
};

}  // namespace n27
