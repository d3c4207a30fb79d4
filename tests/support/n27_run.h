// Runs the built n27 program as an integrator does, with the built plug-in.
#pragma once

#if defined(_WIN32)
#if !defined(NOMINMAX)
#define NOMINMAX  // std::min and std::max rather than windows.h's macros
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <cstdlib>
#include <stdlib.h>  // _wsystem on Windows
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vxtest {

struct N27Result {
  int status = -1;
  std::string out;
  std::string err;
  // stdout as one JSON value per line.
  std::vector<nlohmann::json> Lines() const {
    std::vector<nlohmann::json> lines;
    for (const std::string& line : TextLines()) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }
  // stdout line by line, as printed.
  std::vector<std::string> TextLines() const {
    std::vector<std::string> lines;
    std::istringstream text(out);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }
};

// One argument of a shell command line: the POSIX shell's single quotes, or on Windows the
// double quotes that cmd.exe and the C runtime's argument splitting read.
inline std::string Quoted(const std::string& arg) {
#if defined(_WIN32)
  std::string quoted = "\"";
  for (char c : arg) quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
  return quoted + "\"";
#else
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
#endif
}

#if defined(_WIN32)
// A UTF-8 text as the wide calls take it.
inline std::wstring WideText(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}
#endif

// Runs a shell command line; the program's exit status, or -1 when it did not exit.
inline int RunShell(const std::string& command) {
#if defined(_WIN32)
  // cmd.exe drops the outer quotes of a line that starts with one; these are those quotes.
  std::string line(1, '"');
  line.append(command).push_back('"');
  // The line goes as UTF-16, so that arguments with any letters reach n27 as they are.
  const std::wstring wide = WideText(line);
  // Under load Wine now and then fails to start the command: _wsystem gives -1 when
  // cmd.exe itself did not start, and 9009 is cmd.exe's own status for a program it could
  // not start. n27 never exits with either, so trying again is safe.
  int status = ::_wsystem(wide.c_str());
  for (int retry = 0; retry < 3 && (status == -1 || status == 9009); ++retry) status = ::_wsystem(wide.c_str());
  return status;
#else
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// n27 --plugin <built> args..., with input on stdin.
inline N27Result RunN27(const std::vector<std::string>& args, const std::string& input = "",
                        const std::string& plugin = VX_PLUGIN_PATH) {
  // Test cases run side by side in processes of their own: the random part keeps their files apart.
  static const unsigned process = std::random_device{}();
  static std::atomic<unsigned> serial{0};
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  const std::string stem = (folder / ("n27-test-" + std::to_string(process) + "-" + std::to_string(serial++))).string();
  std::ofstream(stem + ".in", std::ios::binary) << input;
  std::string command = Quoted(VX_N27_PATH) + " --plugin " + Quoted(plugin);
  for (const std::string& arg : args) command.append(" ").append(Quoted(arg));
  command.append(" < ").append(Quoted(stem + ".in")).append(" > ").append(Quoted(stem + ".out"));
  command.append(" 2> ").append(Quoted(stem + ".err"));
  N27Result result;
  result.status = RunShell(command);
  result.out = Slurp(stem + ".out");
  result.err = Slurp(stem + ".err");
  // Under Wine the shell's handles can still be open a moment after it returned: a file not
  // removable yet is left in the temporary folder rather than failing the test.
  std::error_code notYet;
  for (const char* part : {".in", ".out", ".err"}) std::filesystem::remove(stem + part, notYet);
  return result;
}

// n27 --plugin <built> args... as a child process, interrupted as soon as `ready` holds for
// what it wrote so far: with SIGINT, or on Windows with Ctrl-C in a console of its own. Its
// exit status (-1 when it did not exit) and its stdout and stderr together in `out`, as written.
using ReadyCheck = std::function<bool(const std::string& written)>;
#if defined(_WIN32)
// n27 --plugin <built> args... as a child process in a console of its own: Ctrl-C goes to
// every process of a console, and the test's own stays out of it. Its stdout and stderr go to
// files (one file when both paths are the same), which the test may read while it runs.
class N27Process {
 public:
  N27Process(const std::vector<std::string>& args, const std::string& out, const std::string& err) {
    std::wstring line = WideText(Quoted(VX_N27_PATH) + " --plugin " + Quoted(VX_PLUGIN_PATH));
    for (const std::string& arg : args) line += L" " + WideText(Quoted(arg));
    const HANDLE outFile = Create(out);
    const HANDLE errFile = err == out ? outFile : Create(err);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = outFile;
    startup.hStdError = errFile;
    PROCESS_INFORMATION child{};
    if (outFile != INVALID_HANDLE_VALUE && errFile != INVALID_HANDLE_VALUE &&
        ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &child)) {
      ::CloseHandle(child.hThread);
      m_process = child.hProcess;
      m_pid = child.dwProcessId;
    }
    if (outFile != INVALID_HANDLE_VALUE) ::CloseHandle(outFile);
    if (errFile != outFile && errFile != INVALID_HANDLE_VALUE) ::CloseHandle(errFile);
  }
  ~N27Process() {
    if (Running()) Kill();
    if (m_process != nullptr) ::CloseHandle(m_process);
  }
  N27Process(const N27Process&) = delete;
  N27Process& operator=(const N27Process&) = delete;

  bool Running() const { return m_process != nullptr && ::WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT; }
  DWORD Pid() const { return m_pid; }
  // Ctrl-C at its console, as an operator stops it; then its exit status once it has ended.
  int Interrupt() {
    if (Running()) {
      ::FreeConsole();
      if (::AttachConsole(m_pid)) {
        ::SetConsoleCtrlHandler(nullptr, TRUE);  // the event reaches this process too, which goes on
        ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
        ::FreeConsole();
      }
    }
    const int status = Wait();
    ::SetConsoleCtrlHandler(nullptr, FALSE);
    return status;
  }
  // Ended at once, as by a crash or a power cut; its exit status is then kKilledStatus.
  static constexpr int kKilledStatus = 137;
  int Kill() {
    if (Running()) ::TerminateProcess(m_process, kKilledStatus);
    return Wait();
  }
  int Wait() {
    if (m_process == nullptr) return -1;
    ::WaitForSingleObject(m_process, INFINITE);
    DWORD status = 0;
    return ::GetExitCodeProcess(m_process, &status) ? static_cast<int>(status) : -1;
  }

 private:
  static HANDLE Create(const std::string& path) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    constexpr DWORD kShared = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    return ::CreateFileW(WideText(path).c_str(), GENERIC_WRITE, kShared, &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  HANDLE m_process = nullptr;
  DWORD m_pid = 0;
};

inline N27Result InterruptedN27(const std::vector<std::string>& args, const ReadyCheck& ready) {
  const std::string name = "n27-interrupted-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(std::random_device{}());
  const std::string output = (std::filesystem::temp_directory_path() / name).string();
  N27Result result;
  {
    N27Process child(args, output, output);
    while (child.Running() && !ready(Slurp(output))) ::Sleep(10);
    result.status = child.Interrupt();
  }
  result.out = Slurp(output);
  std::filesystem::remove(output);
  return result;
}
#else
inline N27Result InterruptedN27(const std::vector<std::string>& args, const ReadyCheck& ready) {
  const std::string output = (std::filesystem::temp_directory_path() / ("n27-interrupted-" + std::to_string(::getpid()) + "-" +
                                                                         std::to_string(std::random_device{}()))).string();
  std::vector<std::string> line = {VX_N27_PATH, "--plugin", VX_PLUGIN_PATH};
  line.insert(line.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : line) argv.push_back(arg.data());
  argv.push_back(nullptr);
  N27Result result;
  const int file = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (file < 0) return result;
  // Only async-signal-safe calls between fork and exec: the caller's threads run on.
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(file, STDOUT_FILENO);
    ::dup2(file, STDERR_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(file);
  if (child < 0) return result;
  int status = 0;
  bool ended = false;  // a child that ends before it is ready is not waited for again
  while (!ended && !ready(Slurp(output))) {
    ended = ::waitpid(child, &status, WNOHANG) == child;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) {
    ::kill(child, SIGINT);
    ::waitpid(child, &status, 0);
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = Slurp(output);
  std::filesystem::remove(output);
  return result;
}
#endif

}  // namespace vxtest
