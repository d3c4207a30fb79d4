# Writes OUTPUT, a C++ source that holds each file of the dashboard's folder DASHBOARD as bytes,
# with DashboardAsset (http_api.h) to look them up by name. Run by the build whenever a file
# of the folder changes.
file(GLOB files RELATIVE ${DASHBOARD} ${DASHBOARD}/*)
list(SORT files)
set(entries "")
set(arrays "")
set(index 0)
foreach(name ${files})
  file(READ ${DASHBOARD}/${name} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  get_filename_component(extension ${name} LAST_EXT)
  if(extension STREQUAL ".html")
    set(type "text/html; charset=utf-8")
  elseif(extension STREQUAL ".css")
    set(type "text/css; charset=utf-8")
  elseif(extension STREQUAL ".js")
    set(type "text/javascript; charset=utf-8")
  elseif(extension STREQUAL ".svg")
    set(type "image/svg+xml")
  elseif(extension STREQUAL ".png")
    set(type "image/png")
  else()
    set(type "application/octet-stream")
  endif()
  string(APPEND arrays "const char kFile${index}[] = {${bytes}'\\0'};\n")
  string(APPEND entries "    {\"${name}\", {\"${type}\", {kFile${index}, ${size}}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.new "// Made by dashboard_assets.cmake from the files of tools/service/dashboard; not to be edited.
#include <map>

#include \"service/http_api.h\"

namespace n27 {
namespace {

${arrays}
}  // namespace

std::optional<DashboardFile> DashboardAsset(std::string_view path) {
  static const std::map<std::string_view, DashboardFile> kFiles = {
${entries}  };
  const auto found = kFiles.find(path);
  if (found == kFiles.end()) return std::nullopt;
  return found->second;
}

}  // namespace n27
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
