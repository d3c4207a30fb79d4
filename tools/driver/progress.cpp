#include "driver/progress.h"

#include <cstdio>

#include "driver/errors.h"
#include "driver/output.h"
#include "vxhost/os.h"

namespace n27 {
namespace {

constexpr size_t kBarWidth = 30;

int Percent(size_t done, size_t total) { return total == 0 ? 100 : static_cast<int>(done * 100 / total); }

}  // namespace

ProgressBar::ProgressBar(std::string title, size_t total)
    : m_title(std::move(title)), m_total(total), m_terminal(COsProgram::IsTerminal(stderr)) {}

ProgressBar::~ProgressBar() {
  if (!m_finished) Finish("stopped");
}

void ProgressBar::Advance(size_t done) {
  m_done = done;
  if (Globals().quiet) return;
  // Without a total (a read) only a terminal shows the count as it grows.
  if (m_total == 0) {
    if (m_terminal) std::fprintf(stderr, "\r%s: %zu\033[K", m_title.c_str(), done);
    return;
  }
  const int percent = Percent(done, m_total);
  if (m_terminal) {
    const size_t filled = kBarWidth * static_cast<size_t>(percent) / 100;
    std::fprintf(stderr, "\r%s [%s%s] %d%% (%zu of %zu)\033[K", m_title.c_str(), std::string(filled, '#').c_str(),
                 std::string(kBarWidth - filled, '-').c_str(), percent, done, m_total);
    std::fflush(stderr);
    return;
  }
  if (percent / 10 == m_lastTenth) return;
  m_lastTenth = percent / 10;
  std::fprintf(stderr, "%s: %d%% (%zu of %zu)\n", m_title.c_str(), percent, done, m_total);
}

void ProgressBar::Finish(const std::string& outcome) {
  m_finished = true;
  if (Globals().quiet) return;
  const std::string count = m_total == 0 ? std::to_string(m_done) : std::to_string(m_done) + " of " + std::to_string(m_total);
  std::fprintf(stderr, "%s%s: %s (%s)%s\n", m_terminal ? "\r" : "", m_title.c_str(), outcome.c_str(), count.c_str(),
               m_terminal ? "\033[K" : "");
}

}  // namespace n27
