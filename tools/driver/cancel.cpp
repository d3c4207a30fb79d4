/*
 * Turns the host's interrupt flag into CancelTask calls on the registered contexts, from a thread
 * that lives as long as a CancelScope object. One static watcher is shared by the constructor, the
 * destructor and the static methods, and its mutex guards the context list. Scopes must not
 * overlap: a second constructor would assign over a running thread, which ends the program.
 */
#include "driver/cancel.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "driver/errors.h"
#include "vxhost/executor.h"
#include "vxhost/os.h"

namespace n27 {
namespace {

constexpr auto kWatchInterval = std::chrono::milliseconds(20);

std::atomic<bool> g_active{false};

// The host only raises a flag on a signal; this thread passes it on to the watched commands.
struct Watcher {
  std::mutex mutex;
  std::vector<CVXContext*> contexts;
  std::atomic<bool> stopping{false};
  std::thread thread;

  void Run() {
    bool told = false;
    while (!stopping) {
      if (COsProgram::Interrupted()) {
        if (!told) std::fprintf(stderr, "n27: cancelling after the current package (Ctrl-C again to stop at once)\n");
        told = true;
        // Runs again on each pass, so a command registered after the signal is cancelled too,
        // about 20 ms later.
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

}  // namespace

CancelScope::CancelScope() {
  COsProgram::CatchInterrupts(true);
  g_active = true;
  Watcher& watcher = TheWatcher();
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
  g_active = false;
  COsProgram::CatchInterrupts(false);
}

bool CancelScope::Requested() { return g_active && COsProgram::Interrupted(); }

void CancelScope::ThrowIfRequested(const std::string& whatWasDone) {
  if (Requested()) throw Cancelled(whatWasDone);
}

void CancelScope::Watch(CVXContext& context) {
  std::lock_guard<std::mutex> lock(TheWatcher().mutex);
  TheWatcher().contexts.push_back(&context);
}

void CancelScope::Unwatch(CVXContext& context) {
  // The watcher calls CancelTask under this lock, so once Unwatch returns no call is under way and
  // the context may be destroyed.
  std::lock_guard<std::mutex> lock(TheWatcher().mutex);
  std::erase(TheWatcher().contexts, &context);
}

void CancelScope::RemoveOnAbort(const std::string& path) { COsProgram::RemoveOnSecondInterrupt(path.c_str()); }

}  // namespace n27
