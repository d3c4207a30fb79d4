/*
 * Joins facts fixed at build time with two looked up on each call: the SQLite version, asked of
 * the linked library, and whether a file exists at the plug-in's path.
 */
#include "n27/version_text.h"

#include <asio/version.hpp>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <sqlite3.h>

#include <CLI/CLI.hpp>

#include "driver/plugin.h"
#include "vxhost/os.h"

namespace n27 {
namespace {

std::string Dotted(int major, int minor, int patch) {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

}  // namespace

// Packed version numbers are split by division and remainder: a pugixml value of 1140 gives 1, 14
// and 0, an asio value of 103002 gives 1, 30 and 2.
std::string VersionText() {
  const std::string plugin = Plugin::DefaultPath();
  // pugixml counts major * 1000 + minor * 10 + patch; asio major * 100000 + minor * 100 + patch.
  return std::string("n27 ") + VX_VERSION + "\n" +
         "commit " + VX_COMMIT + "\n" +
         "plug-in " + plugin + (COsFile::Exists(plugin.c_str()) ? "" : " (not found)") + "\n" +
         "SQLite " + sqlite3_libversion() + "\n" +
         "nlohmann json " + Dotted(NLOHMANN_JSON_VERSION_MAJOR, NLOHMANN_JSON_VERSION_MINOR, NLOHMANN_JSON_VERSION_PATCH) + "\n" +
         "CLI11 " + CLI11_VERSION + "\n" +
         "pugixml " + Dotted(PUGIXML_VERSION / 1000, PUGIXML_VERSION % 1000 / 10, PUGIXML_VERSION % 10) + "\n" +
         "asio " + Dotted(ASIO_VERSION / 100000, ASIO_VERSION / 100 % 1000, ASIO_VERSION % 100);
}

}  // namespace n27
