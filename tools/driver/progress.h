// Progress of a long operation on stderr: a bar redrawn in place on a terminal, plain lines
// (one per tenth) otherwise; nothing with --quiet. stdout stays for results.
#pragma once

#include <string>

namespace n27 {

class ProgressBar {
 public:
  ProgressBar(std::string title, size_t total);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void Advance(size_t done);
  // Ends the bar with a closing word ("done", "failed").
  void Finish(const std::string& outcome);

 private:
  std::string m_title;
  size_t m_total;
  size_t m_done = 0;
  bool m_terminal;
  bool m_finished = false;
  int m_lastTenth = -1;
};

}  // namespace n27
