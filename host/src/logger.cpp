// The host's logger: one line per call, handed to the sink the host program chose.
#include "vxhost/logger.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "os_platform.h"

namespace {

std::atomic<int> g_maxLevel{ELogLevel_Debug};
// One line at a time, so lines from several tasks never interleave; recursive so that a
// sink which itself logs does not deadlock.
std::recursive_mutex g_mutex;
std::shared_ptr<const CVXLogger::Sink> g_sink;  // null: standard error

bool Dropped(ELogLevel level) { return level > g_maxLevel.load(std::memory_order_relaxed); }

void PrintLine(std::FILE* file, const CVXLogLine& line) {
  if (line.code != 0) {
    std::fprintf(file, "[%d/%d] %s: %s (code %d)\n", line.level, line.catalog, line.source, line.text, line.code);
  } else {
    std::fprintf(file, "[%d/%d] %s: %s\n", line.level, line.catalog, line.source, line.text);
  }
}

void Deliver(const char* source, ELogLevel level, ELogCatalogs catalog, int code, const char* text) {
  const CVXLogLine line{source ? source : "", level, catalog, text ? text : "", code};
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  const auto sink = g_sink;  // stays alive even when the sink replaces itself
  if (sink) {
    (*sink)(line);
  } else {
    PrintLine(stderr, line);
  }
}

std::string FormatText(int maxLength, const char* format, va_list args) {
  if (format == nullptr) return {};
  va_list measure;
  va_copy(measure, args);
  const int full = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (full < 0) return {};
  const size_t length = maxLength > 0 ? std::min(static_cast<size_t>(full), static_cast<size_t>(maxLength))
                                      : static_cast<size_t>(full);
  std::string text(length, '\0');
  std::vsnprintf(text.data(), length + 1, format, args);  // the string keeps room for the zero
  return text;
}

}  // namespace

void CVXLogger::WriteLog(const char* source, ELogLevel level, ELogCatalogs catalog, const char* text) {
  if (Dropped(level)) return;
  Deliver(source, level, catalog, 0, text);
}

void CVXLogger::WriteLog(const char* source, ELogLevel level, ELogCatalogs catalog, int code, int maxLength,
                         const char* format, ...) {
  if (Dropped(level)) return;
  va_list args;
  va_start(args, format);
  const std::string text = FormatText(maxLength, format, args);
  va_end(args);
  Deliver(source, level, catalog, code, text.c_str());
}

void CVXLogger::SetSink(Sink sink) {
  auto replacement = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  g_sink = std::move(replacement);
}

void CVXLogger::SetMaxLevel(int maxLevel) { g_maxLevel.store(maxLevel, std::memory_order_relaxed); }

bool CVXLogger::WriteToFile(const std::string& path) {
  // Bytes as written: on Windows a text-mode file would end each line with a carriage return.
  std::FILE* opened = vxhost::platform::OpenStream(path.c_str(), "ab");
  if (opened == nullptr) return false;
  std::shared_ptr<std::FILE> file(opened, [](std::FILE* closing) { std::fclose(closing); });
  // Flushed per line, so a crash of the host loses none of the lines before it.
  SetSink([file](const CVXLogLine& line) {
    PrintLine(file.get(), line);
    std::fflush(file.get());
  });
  return true;
}
