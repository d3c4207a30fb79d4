/*
 * Turns SIGINT and SIGTERM into an orderly stop of the running commands while a CancelScope
 * exists. The first signal only sets a flag; a polling thread sees it and calls CancelTask on the
 * registered contexts, and other code can ask through Requested or ThrowIfRequested. A second
 * signal removes the registered abort file and ends the process. The state is process-wide, so a
 * scope must end before the next begins: assigning to a thread that is still joinable terminates
 * the program.
 */
#include "n27/cancel.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "n27/cli.h"
#include "vxhost/executor.h"

namespace n27 {
namespace {

constexpr int kCancelledStatus = 130;
constexpr auto kWatchInterval = std::chrono::milliseconds(20);

std::atomic<bool> g_requested{false};
std::atomic<bool> g_active{false};
// A path that the signal handler can remove without allocating.
char g_abortPath[4096] = {};

void OnSignal(int) {
  // exchange returns the earlier value: the first signal gets false and goes on to the message
  // below, the next gets true and exits with 130. The handler calls only unlink, write and _exit,
  // which POSIX allows in a signal handler.
  if (g_requested.exchange(true)) {
    if (g_abortPath[0] != '\0') ::unlink(g_abortPath);
    static const char kMessage[] = "n27: cancelled at once\n";
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    ::_exit(kCancelledStatus);
  }
  static const char kMessage[] = "n27: cancelling after the current package (Ctrl-C again to stop at once)\n";
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
}

// The signal handler only sets a flag; this thread passes it on to the watched commands.
struct Watcher {
  std::mutex mutex;
  std::vector<CVXContext*> contexts;
  std::atomic<bool> stopping{false};
  std::thread thread;

  void Run() {
    // CancelTask is repeated about every 20 ms while the flag stands, so a context registered
    // after the signal is cancelled too.
    while (!stopping) {
      if (g_requested) {
        std::lock_guard<std::mutex> lock(mutex);
        for (CVXContext* context : contexts) context->CancelTask();
      }
      std::this_thread::sleep_for(kWatchInterval);
    }
  }
};

Watcher& TheWatcher() {
  static Watcher watcher;
  return watcher;
}

struct sigaction g_previousInt {};
struct sigaction g_previousTerm {};

}  // namespace

CancelScope::CancelScope() {
  g_requested = false;
  g_active = true;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, &g_previousInt);
  ::sigaction(SIGTERM, &action, &g_previousTerm);
  Watcher& watcher = TheWatcher();
  // The previous scope's destructor left this true, and Run would return at once.
  watcher.stopping = false;
  watcher.thread = std::thread([&watcher] { watcher.Run(); });
}

CancelScope::~CancelScope() {
  Watcher& watcher = TheWatcher();
  watcher.stopping = true;
  if (watcher.thread.joinable()) watcher.thread.join();
  {
    std::lock_guard<std::mutex> lock(watcher.mutex);
    watcher.contexts.clear();
  }
  ::sigaction(SIGINT, &g_previousInt, nullptr);
  ::sigaction(SIGTERM, &g_previousTerm, nullptr);
  RemoveOnAbort("");
  g_active = false;
}

// The flag can outlast its scope; g_active keeps an old request from counting after the scope has
// ended.
bool CancelScope::Requested() { return g_active && g_requested; }

void CancelScope::ThrowIfRequested(const std::string& whatWasDone) {
  if (Requested()) throw Cancelled(whatWasDone);
}

void CancelScope::Watch(CVXContext& context) {
  std::lock_guard<std::mutex> lock(TheWatcher().mutex);
  TheWatcher().contexts.push_back(&context);
}

void CancelScope::Unwatch(CVXContext& context) {
  // The lock waits out a round of CancelTask calls in progress, so the watcher no longer uses the
  // context once this returns.
  std::lock_guard<std::mutex> lock(TheWatcher().mutex);
  std::erase(TheWatcher().contexts, &context);
}

// Written before the handler may read it; a path too long for the buffer is not removed.
void CancelScope::RemoveOnAbort(const std::string& path) {
  g_abortPath[0] = '\0';
  // The terminating zero needs a byte too: 4095 characters fit, while 4096 leave the path empty.
  if (path.size() >= sizeof g_abortPath) return;
  std::memcpy(g_abortPath, path.c_str(), path.size() + 1);
}

}  // namespace n27
