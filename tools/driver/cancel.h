// Ctrl-C (SIGINT) and SIGTERM while n27 talks to a scale, caught through the host. The
// first sets the cancel flag of the commands being watched, so the plug-in's
// CheckIsCancelled polls stop them between packages, and n27's own loops stop at their next
// step; a second ends the program at once (exit 130), removing the file named by
// RemoveOnAbort first.
#pragma once

#include <string>

class CVXContext;

namespace n27 {

class CancelScope {
 public:
  CancelScope();
  ~CancelScope();
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

  // Whether the user asked to stop (false outside a scope).
  static bool Requested();
  // Throws Cancelled with the text when the user asked to stop.
  static void ThrowIfRequested(const std::string& whatWasDone);

  // A command whose cancel flag the first signal sets, until Unwatch. Outside a scope
  // nothing sets it.
  static void Watch(CVXContext& context);
  static void Unwatch(CVXContext& context);
  // A partial output file that a second signal removes; empty: none.
  static void RemoveOnAbort(const std::string& path);
};

}  // namespace n27
