// Runs the built n27 program as an integrator does, with the built plug-in.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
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

inline std::string Quoted(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// n27 --plugin <built> args..., with input on stdin.
inline N27Result RunN27(const std::vector<std::string>& args, const std::string& input = "",
                        const std::string& plugin = VX_PLUGIN_PATH) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  const std::string stem = (folder / ("n27-test-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()))).string();
  std::ofstream(stem + ".in") << input;
  std::string command = Quoted(VX_N27_PATH) + " --plugin " + Quoted(plugin);
  for (const std::string& arg : args) command += " " + Quoted(arg);
  command += " < " + Quoted(stem + ".in") + " 2> " + Quoted(stem + ".err");
  N27Result result;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer{};
    for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) result.out.append(buffer.data(), n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::ifstream err(stem + ".err");
  result.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  std::filesystem::remove(stem + ".in");
  std::filesystem::remove(stem + ".err");
  return result;
}

}  // namespace vxtest
