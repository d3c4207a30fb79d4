// Shared libraries and the running program with the POSIX calls.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>

#include "vxhost/os.h"

// Loads shared libraries through dlopen and tells the program about itself, including whether it
// was asked to stop. CatchInterrupts installs one handler for SIGINT and SIGTERM; the first signal
// only sets a flag that Interrupted reads, so the program can wind down by itself. A second one
// removes the registered file, if there is one, and ends the process at once.
std::unique_ptr<COsLibrary> COsLibrary::Load(const char* path, std::string* error) {
  void* handle = path ? ::dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    if (error) *error = reason ? reason : "no path";
    return nullptr;
  }
  return std::unique_ptr<COsLibrary>(new COsLibrary(handle));
}

COsLibrary::~COsLibrary() { ::dlclose(m_handle); }

void* COsLibrary::Symbol(const char* name) const { return ::dlsym(m_handle, name); }

std::string COsLibrary::FileName(const char* name) { return std::string("lib") + name + ".so"; }

std::string COsProgram::ExecutablePath() {
  char self[PATH_MAX] = {};
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  // readlink writes no terminator, so its return value sets the string's end; a failure gives an
  // empty string.
  return length > 0 ? std::string(self, static_cast<size_t>(length)) : std::string();
}

std::vector<std::string> COsProgram::Arguments(int argc, char** argv) { return {argv, argv + argc}; }

bool COsProgram::IsTerminal(std::FILE* stream) { return stream != nullptr && ::isatty(::fileno(stream)) == 1; }

void COsProgram::UseBinaryStreams() {}

namespace {

constexpr int kInterruptedStatus = 130;
std::atomic<bool> g_interrupted{false};
// Read by the signal handler, which may neither allocate nor lock.
char g_removeOnSecond[4096] = {};
struct sigaction g_previousInt {};
struct sigaction g_previousTerm {};

void OnInterrupt(int) {
  // exchange returns the old value: false for the first signal, which stops here, true for the
  // next.
  if (!g_interrupted.exchange(true)) return;
  if (g_removeOnSecond[0] != '\0') ::unlink(g_removeOnSecond);
  ::_exit(kInterruptedStatus);
}

}  // namespace

void COsProgram::CatchInterrupts(bool catching) {
  g_interrupted = false;
  if (!catching) {
    ::sigaction(SIGINT, &g_previousInt, nullptr);
    ::sigaction(SIGTERM, &g_previousTerm, nullptr);
    RemoveOnSecondInterrupt(nullptr);
    return;
  }
  // Catching twice without a release between would save OnInterrupt itself as the previous
  // handler.
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, &g_previousInt);
  ::sigaction(SIGTERM, &action, &g_previousTerm);
}

bool COsProgram::Interrupted() { return g_interrupted; }

void COsProgram::RemoveOnSecondInterrupt(const char* path) {
  g_removeOnSecond[0] = '\0';
  // A path of 4095 characters fits with its terminator; one of 4096 leaves nothing registered.
  if (path == nullptr || std::strlen(path) >= sizeof g_removeOnSecond) return;
  std::memcpy(g_removeOnSecond, path, std::strlen(path) + 1);
}

namespace {

std::atomic<std::atomic<bool>*> g_stop{nullptr};
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");
struct sigaction g_serviceInt {};
struct sigaction g_serviceTerm {};

void OnStopRequest(int) {
  if (std::atomic<bool>* stop = g_stop.load()) stop->store(true);
}

}  // namespace

void COsProgram::StopOnRequest(std::atomic<bool>* stop) {
  const bool caught = g_stop.exchange(stop) != nullptr;
  if (stop == nullptr) {
    if (!caught) return;
    ::sigaction(SIGINT, &g_serviceInt, nullptr);
    ::sigaction(SIGTERM, &g_serviceTerm, nullptr);
    return;
  }
  if (caught) return;
  struct sigaction action {};
  action.sa_handler = OnStopRequest;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, &g_serviceInt);
  ::sigaction(SIGTERM, &action, &g_serviceTerm);
}
