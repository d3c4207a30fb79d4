// Lines for a stream that may not be read: handed to a thread of their own, so that the
// service never waits for its stderr. A pipe that nobody reads fills and then blocks every
// write to it; the service must go on answering the scales all the same.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace n27 {

class LineWriter {
 public:
  // name prefixes the writer's own line about lines it had to leave out.
  LineWriter(std::FILE* stream, std::string name);
  // Writes what is queued, waiting a second at most for a stream that takes nothing; what is
  // left then is given up with the thread.
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Queues the line (a line feed is added); never waits. A line that finds the queue full is
  // left out and counted, and the count is written once the stream takes lines again.
  void Write(std::string line);
  uint64_t LeftOut() const;

 private:
  struct State;
  static void Run(const std::shared_ptr<State>& state);
  std::shared_ptr<State> m_state;  // shared with the thread, which may outlive this writer
};

}  // namespace n27
