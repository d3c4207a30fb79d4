#include "driver/plugin.h"

#include <filesystem>

#include "driver/errors.h"
#include "driver/input_files.h"
#include "driver/output.h"
#include "plugin/export.h"
#include "vxhost/os.h"

namespace n27 {

Plugin::Plugin(const std::string& path) : m_path(path) {
  std::string error;
  m_library = COsLibrary::Load(path.c_str(), &error);
  if (!m_library) throw InputError("cannot load the plug-in " + path + ": " + error);
  m_loadTD = reinterpret_cast<Load>(m_library->Symbol(vxn27::exports::kLoadTD));
  m_loadRT = reinterpret_cast<Load>(m_library->Symbol(vxn27::exports::kLoadRT));
  m_free = reinterpret_cast<Release>(m_library->Symbol(vxn27::exports::kFreeRT));
  if (m_loadTD == nullptr || m_free == nullptr)
    throw InputError("the plug-in " + path + " lacks " + vxn27::exports::kLoadTD + " or " + vxn27::exports::kFreeRT);
}

Plugin::~Plugin() = default;

std::string Plugin::DefaultPath() {
  if (!Globals().plugin.empty()) return Globals().plugin;
  const std::string fileName = COsLibrary::FileName("VXScaleN27");
  const std::string self = COsProgram::ExecutablePath();
  if (self.empty()) return fileName;
  const std::filesystem::path folder = FilePath(self).parent_path();
  // Beside the program (as on Windows); installed on Linux, in the package's private folder
  // (VX_INSTALLED_PLUGIN_DIR, relative to n27's); in the build, n27 is in <build>/tools/n27
  // and the plug-in in <build>/plugin.
  const std::filesystem::path beside = folder / fileName;
  if (std::filesystem::exists(beside)) return PathText(beside);
  const std::filesystem::path installed = folder / VX_INSTALLED_PLUGIN_DIR / fileName;
  if (std::filesystem::exists(installed)) return PathText(installed.lexically_normal());
  return PathText(folder.parent_path().parent_path() / "plugin" / fileName);
}
CVXScaleExecutor* Plugin::LoadTD(const char* edition) const {
  CVXScaleExecutor* executor = nullptr;
  m_loadTD(edition, &executor);
  return executor;
}

CVXScaleExecutor* Plugin::LoadRT(const char* edition) const {
  if (m_loadRT == nullptr) throw InputError("the plug-in " + m_path + " has no real-time executor (" + vxn27::exports::kLoadRT + ")");
  CVXScaleExecutor* executor = nullptr;
  m_loadRT(edition, &executor);
  return executor;
}

void Plugin::Free(CVXScaleExecutor** executor) const { m_free(executor); }

}  // namespace n27
