// How the host's side of the plug-in fails: each error type is one kind of exit status of
// n27 and one kind of failure a service reports.
#pragma once

#include <stdexcept>

namespace n27 {

// A refusal of the user's input: printed as one line naming what and where, exit 2.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The scale or the network failed: printed as one line, exit 3.
class ScaleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The user cancelled (Ctrl-C, SIGTERM): printed as one line saying what was done, exit 130.
class Cancelled : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Thrown by a subcommand that has written all its output and ends with a status other than
// 0 (1: done with refusals, 3: the scale or the network failed, 130: cancelled); nothing
// more is printed.
struct ExitStatus {
  int status;
};

}  // namespace n27
