// The host's logger: one line per call, to a sink the host program chooses.
#pragma once

#include <cstdarg>
#include <functional>
#include <string>

#include "vxhost/enums.h"
#include "vxhost/export.h"

struct CVXLogLine {
  const char* source;
  int level;
  int catalog;
  const char* text;
  int code = 0;  // the formatted variant's code; 0 for plain lines
};

class VXHOST_API CVXLogger {
 public:
  static void WriteLog(const char* source, ELogLevel level, ELogCatalogs catalog, const char* text);
  // Formats with at most maxLength bytes of text; code is carried into the line.
  static void WriteLog(const char* source, ELogLevel level, ELogCatalogs catalog, int code,
                       int maxLength, const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 6, 7)))
#endif
      ;

  using Sink = std::function<void(const CVXLogLine&)>;
  // Replaces the sink (an empty function restores stderr). Lines above maxLevel are
  // dropped before they are formatted.
  static void SetSink(Sink sink);
  static void SetMaxLevel(int maxLevel);
  static bool WriteToFile(const std::string& path);  // a sink appending to the file
};
