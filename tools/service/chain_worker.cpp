#include "service/chain_worker.h"

#include <algorithm>
#include <random>

namespace n27 {
namespace {

// The waits after failures: from a second, doubled up to half a minute, so that head office
// coming back is found within that.
constexpr auto kFirstRetry = std::chrono::milliseconds(1000);
constexpr auto kLastRetry = std::chrono::milliseconds(30000);

}  // namespace

ChainWorker::ChainWorker(std::string name, ChainSection chain, ServiceEvents events)
    : m_name(std::move(name)), m_chain(std::move(chain)), m_events(std::move(events)) {}

void ChainWorker::Start() {
  m_thread = std::thread([this] { Run(); });
}

void ChainWorker::Stop() {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

bool ChainWorker::Pause(std::chrono::milliseconds lasting) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_wake.wait_for(lock, lasting, [this] { return m_stop.load(); });
  return !m_stop;
}

void ChainWorker::Idle(PgConnection&) { Pause(std::chrono::seconds(m_chain.pollSeconds)); }

void ChainWorker::Run() {
  std::unique_ptr<PgConnection> connection;
  std::chrono::milliseconds retry{0};
  std::mt19937 jitter{std::random_device{}()};
  while (!m_stop) {
    try {
      if (!connection) {
        connection = std::make_unique<PgConnection>(m_chain.db);
        Connected(*connection);
      }
      const bool more = Step(*connection);
      if (retry.count() != 0) Event("head office reachable again");
      retry = std::chrono::milliseconds(0);
      if (!more) Idle(*connection);
    } catch (const std::exception& e) {
      connection.reset();
      retry = retry.count() == 0 ? kFirstRetry : std::min(kLastRetry, retry * 2);
      // A quarter of the wait left to chance, so that the stores of a chain do not all come
      // back at one moment.
      const auto wait = std::chrono::milliseconds(
          static_cast<int64_t>(static_cast<double>(retry.count()) * std::uniform_real_distribution<double>(0.75, 1.0)(jitter)));
      Event(std::string(e.what()) + " (tried again in about " + std::to_string((retry.count() + 999) / 1000) + " s)");
      Pause(wait);
    }
  }
}

}  // namespace n27
