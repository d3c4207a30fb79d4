// Shared libraries and the running program with the Windows calls.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <string>
#include <vector>

#include "vxhost/os.h"
#include "windows/wide.h"

namespace {

// Loads DLLs and tells the program about itself, converting between the host's UTF-8 and the
// UTF-16 of the Windows calls. Failed loads are described by the system's own message with its
// error number. Console events go to one handler that shares a flag and a file path with
// COsProgram: the first event sets the flag for Interrupted to read, a second one deletes the
// registered file and ends the process.
std::string LastErrorText() {
  // Read before anything else, since the calls below can overwrite the thread's last error.
  const DWORD code = ::GetLastError();
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // System messages end in a line break, which the loop below strips so the error number can
  // follow on the same line.
  std::string message = length > 0 ? vxhost::platform::Utf8(text, static_cast<int>(length)) : std::string();
  ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) message.pop_back();
  return message + " (error " + std::to_string(code) + ")";
}

}  // namespace

std::unique_ptr<COsLibrary> COsLibrary::Load(const char* path, std::string* error) {
  HMODULE handle = path ? ::LoadLibraryW(vxhost::platform::Wide(path).c_str()) : nullptr;
  if (handle == nullptr) {
    if (error) *error = path ? LastErrorText() : "no path";
    return nullptr;
  }
  return std::unique_ptr<COsLibrary>(new COsLibrary(handle));
}

COsLibrary::~COsLibrary() { ::FreeLibrary(static_cast<HMODULE>(m_handle)); }

void* COsLibrary::Symbol(const char* name) const {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(m_handle), name));
}

std::string COsLibrary::FileName(const char* name) { return std::string("lib") + name + ".dll"; }

std::string COsProgram::ExecutablePath() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A length equal to the buffer size means the path was cut short, so only a smaller one is
    // accepted; the buffer grows from 260 to 520 characters and so on.
    if (length < path.size()) return vxhost::platform::Utf8(path.data(), static_cast<int>(length));
    path.resize(path.size() * 2);  // cut short: try again with room to spare
  }
}

std::vector<std::string> COsProgram::Arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(vxhost::platform::Utf8(wide[i], static_cast<int>(std::wcslen(wide[i]))));
  ::LocalFree(wide);
  return arguments;
}

bool COsProgram::IsTerminal(std::FILE* stream) { return stream != nullptr && ::_isatty(::_fileno(stream)) != 0; }

// In text mode the C runtime would write each \n as \r\n and change line ends on input, which
// would spoil binary data.
void COsProgram::UseBinaryStreams() {
  ::_setmode(::_fileno(stdin), _O_BINARY);
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
}

namespace {

constexpr UINT kInterruptedStatus = 130;
std::atomic<bool> g_interrupted{false};
// Taken as UTF-16 when it is named, so that the handler deletes it with the wide call.
wchar_t g_removeOnSecond[4096] = {};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  if (!g_interrupted.exchange(true)) return TRUE;
  if (g_removeOnSecond[0] != L'\0') ::DeleteFileW(g_removeOnSecond);
  ::ExitProcess(kInterruptedStatus);
}

std::atomic<std::atomic<bool>*> g_stop{nullptr};

// Windows runs the handler on a thread of its own. Ctrl-C and Ctrl-Break are over when it
// returns; the console's closing, the user's logoff and the shutdown end the process then, so
// for those it waits for the service, whose end ends the process and this wait with it.
BOOL WINAPI OnStopEvent(DWORD event) {
  std::atomic<bool>* stop = g_stop.load();
  if (stop == nullptr) return FALSE;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      stop->store(true);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      stop->store(true);
      ::Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void COsProgram::CatchInterrupts(bool catching) {
  // Cleared on every call, so that the first event of a new catching period is not taken for a
  // second.
  g_interrupted = false;
  ::SetConsoleCtrlHandler(OnConsoleEvent, catching ? TRUE : FALSE);
  if (!catching) RemoveOnSecondInterrupt(nullptr);
}

bool COsProgram::Interrupted() { return g_interrupted; }

void COsProgram::RemoveOnSecondInterrupt(const char* path) {
  g_removeOnSecond[0] = L'\0';
  if (path == nullptr || std::strlen(path) >= std::size(g_removeOnSecond)) return;
  const std::wstring wide = vxhost::platform::Wide(path);
  if (wide.size() >= std::size(g_removeOnSecond)) return;
  std::wmemcpy(g_removeOnSecond, wide.c_str(), wide.size() + 1);
}

void COsProgram::StopOnRequest(std::atomic<bool>* stop) {
  const bool caught = g_stop.exchange(stop) != nullptr;
  if (caught != (stop != nullptr)) ::SetConsoleCtrlHandler(OnStopEvent, stop != nullptr ? TRUE : FALSE);
}
