// Runs the n27 program on the built plug-in, as an integrator types it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace vxtest {

// The output lines (stdout and stderr) and exit status of an n27 command line.
struct N27Outcome {
  std::vector<std::string> lines;
  int status;
};

// input, when given, is fed to the command's stdin through printf.
inline N27Outcome N27(const std::string& arguments, const std::string& input = "") {
  const std::string feed = input.empty() ? "" : "printf '" + input + "\\n' | ";
  const std::string command = feed + std::string(VX_N27_PATH) + " --plugin " + VX_PLUGIN_PATH + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  N27Outcome run{{}, -1};
  if (pipe == nullptr) return run;
  std::string line;
  for (int c; (c = std::fgetc(pipe)) != EOF;) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    run.lines.push_back(line);
    line.clear();
  }
  run.status = pclose(pipe);
  return run;
}

}  // namespace vxtest
