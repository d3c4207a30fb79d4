#include "n27/plugin.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "n27/cli.h"

namespace n27 {

Plugin::Plugin(const std::string& path) : m_path(path) {
  m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m_handle == nullptr) throw InputError("cannot load the plug-in " + path + ": " + dlerror());
  m_loadTD = reinterpret_cast<Load>(dlsym(m_handle, "LoadVXScaleN27TD"));
  m_loadRT = reinterpret_cast<Load>(dlsym(m_handle, "LoadVXScaleN27RT"));
  m_free = reinterpret_cast<Release>(dlsym(m_handle, "FreeVXScaleRT"));
  if (m_loadTD == nullptr || m_free == nullptr) {
    dlclose(m_handle);
    throw InputError("the plug-in " + path + " lacks LoadVXScaleN27TD or FreeVXScaleRT");
  }
}

Plugin::~Plugin() { dlclose(m_handle); }

std::string Plugin::DefaultPath() {
  if (!Globals().plugin.empty()) return Globals().plugin;
  char self[PATH_MAX] = {};
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "libVXScaleN27.so";
  // The build puts n27 in <build>/tools/n27 and the plug-in in <build>/plugin.
  const std::filesystem::path program(std::string(self, static_cast<size_t>(length)));
  return (program.parent_path().parent_path().parent_path() / "plugin" / "libVXScaleN27.so").string();
}

CVXScaleExecutor* Plugin::LoadTD(const char* edition) const {
  CVXScaleExecutor* executor = nullptr;
  m_loadTD(edition, &executor);
  return executor;
}

CVXScaleExecutor* Plugin::LoadRT(const char* edition) const {
  if (m_loadRT == nullptr) throw InputError("the plug-in " + m_path + " has no real-time executor (LoadVXScaleN27RT)");
  CVXScaleExecutor* executor = nullptr;
  m_loadRT(edition, &executor);
  return executor;
}

void Plugin::Free(CVXScaleExecutor** executor) const { m_free(executor); }

}  // namespace n27
