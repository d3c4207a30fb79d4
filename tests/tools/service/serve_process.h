// n27 serve as a child process, as systemd runs it, to be killed where a test wants it.
#pragma once

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/n27_run.h"

namespace vxtest {

using namespace std::chrono_literals;

// n27 serve in a child process, stopped by a signal.
class Serve {
 public:
  Serve(const std::string& config, const std::string& log) {
    m_pid = ::fork();
    if (m_pid == 0) {
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      ::dup2(out, 1);
      ::dup2(out, 2);
      std::vector<std::string> args = {VX_N27_PATH, "--plugin", VX_PLUGIN_PATH, "serve", "--config", config};
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    // Ready, its signals in hand, once it has said where it takes sales: a line more in the
    // log than before it started (a loaded machine can take many seconds to start it).
    const auto until = std::chrono::steady_clock::now() + 120s;
    const size_t started = Count(Slurp(log));
    while (Count(Slurp(log)) == started && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  }
  ~Serve() {
    if (m_pid > 0) Stop(SIGKILL);
  }
  static size_t Count(const std::string& log) {
    size_t count = 0;
    for (size_t at = log.find("sales on UDP port"); at != std::string::npos; at = log.find("sales on UDP port", at + 1)) ++count;
    return count;
  }
  int Stop(int signal) {
    ::kill(m_pid, signal);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

 private:
  pid_t m_pid = -1;
};

}  // namespace vxtest
#endif
