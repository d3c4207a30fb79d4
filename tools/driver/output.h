// Where the host's side writes: results on stdout, one JSON object a line; prose, progress
// and warnings on stderr. The options that choose what reaches the terminal.
#pragma once

#include <string>

namespace n27 {

// Options every subcommand shares.
struct GlobalOptions {
  std::string plugin;  // path of the plug-in; empty: next to the n27 program
  bool verbose = false;
  bool quiet = false;  // nothing on stderr but errors
};
GlobalOptions& Globals();

// One result line on stdout (a JSON object), flushed.
void PrintLine(const std::string& text);

// Prose, progress and warnings for the person at the terminal: one line on stderr, unless
// --quiet.
void Note(const std::string& line);

}  // namespace n27
