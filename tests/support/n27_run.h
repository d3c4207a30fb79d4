// Runs the built n27 program as an integrator does, with the built plug-in.
#pragma once

#if !defined(_WIN32)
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

// Runs a shell command line; the program's exit status, or -1 when it did not exit.
inline int RunShell(const std::string& command) {
#if defined(_WIN32)
  // cmd.exe drops the outer quotes of a line that starts with one; these are those quotes.
  std::string line(1, '"');
  line.append(command).push_back('"');
  // Under load Wine now and then fails to start the command: std::system gives -1 when
  // cmd.exe itself did not start, and 9009 is cmd.exe's own status for a program it could
  // not start. n27 never exits with either, so trying again is safe.
  int status = std::system(line.c_str());
  for (int retry = 0; retry < 3 && (status == -1 || status == 9009); ++retry) status = std::system(line.c_str());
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
  for (const char* part : {".in", ".out", ".err"}) std::filesystem::remove(stem + part);
  return result;
}

#if !defined(_WIN32)
// n27 --plugin <built> args... as a child process, interrupted with SIGINT as soon as
// `ready` holds; its exit status (-1 when it did not exit) and its stdout and stderr
// together in `out`, as written. POSIX only: it forks and signals.
inline N27Result InterruptedN27(const std::vector<std::string>& args, const std::function<bool()>& ready) {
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
  while (!ended && !ready()) {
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
