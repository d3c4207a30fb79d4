#include "driver/output.h"

#include <cstdio>

namespace n27 {

GlobalOptions& Globals() {
  static GlobalOptions options;
  return options;
}

void PrintLine(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void Note(const std::string& line) {
  if (!Globals().quiet) std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace n27
