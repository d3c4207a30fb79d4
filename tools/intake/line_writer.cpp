#include "intake/line_writer.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace n27 {
namespace {

// Bytes of lines held for a stream that is slow or not read: a few hundred refusal lines.
constexpr size_t kMostQueuedBytes = 64 * 1024;
constexpr auto kDrainTimeout = std::chrono::seconds(1);

}  // namespace

struct LineWriter::State {
  std::FILE* stream;
  std::string name;
  std::mutex mutex;
  std::condition_variable wake;  // lines queued, or stop
  std::condition_variable idle;  // the thread has written everything, or ended
  std::deque<std::string> lines;
  size_t queuedBytes = 0;
  uint64_t leftOut = 0;       // in all
  uint64_t leftOutUntold = 0;  // not yet written about
  bool stop = false;
  bool ended = false;
};

LineWriter::LineWriter(std::FILE* stream, std::string name) : m_state(std::make_shared<State>()) {
  m_state->stream = stream;
  m_state->name = std::move(name);
  std::thread([state = m_state] { Run(state); }).detach();
}

LineWriter::~LineWriter() {
  std::unique_lock<std::mutex> lock(m_state->mutex);
  m_state->stop = true;
  m_state->wake.notify_one();
  // A thread stuck in a write to a stream nobody reads keeps its state alive and ends with
  // the program.
  m_state->idle.wait_for(lock, kDrainTimeout, [this] { return m_state->ended; });
}

void LineWriter::Write(std::string line) {
  line += '\n';
  const std::lock_guard<std::mutex> lock(m_state->mutex);
  if (m_state->queuedBytes + line.size() > kMostQueuedBytes) {
    ++m_state->leftOut;
    ++m_state->leftOutUntold;
    return;
  }
  m_state->queuedBytes += line.size();
  m_state->lines.push_back(std::move(line));
  m_state->wake.notify_one();
}

uint64_t LineWriter::LeftOut() const {
  const std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->leftOut;
}

void LineWriter::Run(const std::shared_ptr<State>& state) {
  std::unique_lock<std::mutex> lock(state->mutex);
  for (;;) {
    state->wake.wait(lock, [&] { return !state->lines.empty() || state->leftOutUntold > 0 || state->stop; });
    if (state->lines.empty() && state->leftOutUntold == 0) break;
    std::deque<std::string> lines;
    lines.swap(state->lines);
    state->queuedBytes = 0;
    const uint64_t untold = state->leftOutUntold;
    state->leftOutUntold = 0;
    lock.unlock();
    // The lines go out in the order they came; those left out came after the ones queued.
    for (const std::string& line : lines) std::fputs(line.c_str(), state->stream);
    if (untold > 0)
      std::fprintf(state->stream, "%s: %llu line(s) left out: the stream did not take them\n", state->name.c_str(),
                   static_cast<unsigned long long>(untold));
    std::fflush(state->stream);
    lock.lock();
  }
  state->ended = true;
  state->idle.notify_all();
}

}  // namespace n27
