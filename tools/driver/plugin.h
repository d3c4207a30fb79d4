// Loads the plug-in (a shared library, a DLL on Windows) and reaches it only through its four
// exports, as the host does.
#pragma once

#include <memory>
#include <string>

class COsLibrary;
class CVXScaleExecutor;

namespace n27 {

class Plugin {
 public:
  // Throws InputError naming the file when it cannot be loaded or lacks an export.
  explicit Plugin(const std::string& path);
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  // The plug-in named by --plugin, or the one built beside this program.
  static std::string DefaultPath();

  CVXScaleExecutor* LoadTD(const char* edition) const;
  CVXScaleExecutor* LoadRT(const char* edition) const;  // throws when not exported
  void Free(CVXScaleExecutor** executor) const;

 private:
  using Load = bool (*)(const char*, CVXScaleExecutor**);
  using Release = void (*)(CVXScaleExecutor**);
  std::unique_ptr<COsLibrary> m_library;
  std::string m_path;
  Load m_loadTD = nullptr;
  Load m_loadRT = nullptr;
  Release m_free = nullptr;
};

// An executor from the plug-in, handed back through FreeVXScaleRT when it goes.
class ExecutorHandle {
 public:
  ExecutorHandle(const Plugin& plugin, CVXScaleExecutor* executor) : m_plugin(plugin), m_executor(executor) {}
  ~ExecutorHandle() { m_plugin.Free(&m_executor); }
  ExecutorHandle(const ExecutorHandle&) = delete;
  ExecutorHandle& operator=(const ExecutorHandle&) = delete;
  CVXScaleExecutor* get() const { return m_executor; }
  CVXScaleExecutor* operator->() const { return m_executor; }

 private:
  const Plugin& m_plugin;
  CVXScaleExecutor* m_executor;
};

}  // namespace n27
