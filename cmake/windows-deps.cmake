# The Windows build's libraries, under the same target names that find_package gives the
# Linux build. Header-only libraries come from the build machine's Debian packages (only
# their own include folders, never the Linux system headers); GoogleTest is built from the
# googletest package's source tree; pugixml from its Debian source package, fetched into the
# build folder by scripts/fetch-deb-source.sh, and SQLite likewise.

# A folder of links to the header-only libraries, so the cross-compiler sees them and
# nothing else of /usr/include.
set(VX_WINDOWS_HEADERS ${CMAKE_BINARY_DIR}/windows-headers)
file(MAKE_DIRECTORY ${VX_WINDOWS_HEADERS})
foreach(entry nlohmann CLI asio asio.hpp rapidjson simdjson.h toml++)
  if(EXISTS /usr/include/${entry} AND NOT EXISTS ${VX_WINDOWS_HEADERS}/${entry})
    file(CREATE_LINK /usr/include/${entry} ${VX_WINDOWS_HEADERS}/${entry} SYMBOLIC)
  endif()
endforeach()

add_library(vx_windows_headers INTERFACE)
target_include_directories(vx_windows_headers SYSTEM INTERFACE ${VX_WINDOWS_HEADERS})
add_library(nlohmann_json::nlohmann_json ALIAS vx_windows_headers)
add_library(CLI11::CLI11 ALIAS vx_windows_headers)
add_library(RapidJSON::RapidJSON ALIAS vx_windows_headers)
add_library(tomlplusplus::tomlplusplus ALIAS vx_windows_headers)

# pugixml and SQLite from their Debian source packages.
execute_process(
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/fetch-deb-source.sh ${CMAKE_BINARY_DIR} pugixml sqlite3
  OUTPUT_VARIABLE VX_FETCHED OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE VX_FETCH_RESULT)
string(REPLACE "\n" ";" VX_FETCHED "${VX_FETCHED}")
list(LENGTH VX_FETCHED VX_FETCHED_COUNT)
if(NOT VX_FETCH_RESULT EQUAL 0 OR NOT VX_FETCHED_COUNT EQUAL 2)
  message(FATAL_ERROR "the source packages of pugixml and sqlite3 could not be fetched (see the messages above)")
endif()
list(GET VX_FETCHED 0 VX_PUGIXML_SOURCE)
list(GET VX_FETCHED 1 VX_SQLITE_SOURCE)

add_library(vx_pugixml STATIC ${VX_PUGIXML_SOURCE}/src/pugixml.cpp)
target_include_directories(vx_pugixml SYSTEM PUBLIC ${VX_PUGIXML_SOURCE}/src)
target_compile_options(vx_pugixml PRIVATE -w)
add_library(pugixml::pugixml ALIAS vx_pugixml)

# SQLite's source tree makes its one-file amalgamation with the build machine's compiler and
# tclsh; the cross-compiler then builds that file.
set(VX_SQLITE_AMALGAMATION ${CMAKE_BINARY_DIR}/sqlite-amalgamation)
if(NOT EXISTS ${VX_SQLITE_AMALGAMATION}/sqlite3.c)
  message(STATUS "Making the SQLite amalgamation from ${VX_SQLITE_SOURCE}")
  file(MAKE_DIRECTORY ${VX_SQLITE_AMALGAMATION})
  execute_process(COMMAND env -u CC -u CXX ${VX_SQLITE_SOURCE}/configure --disable-tcl
                  WORKING_DIRECTORY ${VX_SQLITE_AMALGAMATION} OUTPUT_QUIET RESULT_VARIABLE VX_SQLITE_RESULT)
  if(VX_SQLITE_RESULT EQUAL 0)
    execute_process(COMMAND make sqlite3.c WORKING_DIRECTORY ${VX_SQLITE_AMALGAMATION} OUTPUT_QUIET RESULT_VARIABLE VX_SQLITE_RESULT)
  endif()
  if(NOT VX_SQLITE_RESULT EQUAL 0 OR NOT EXISTS ${VX_SQLITE_AMALGAMATION}/sqlite3.c)
    file(REMOVE ${VX_SQLITE_AMALGAMATION}/sqlite3.c)
    message(FATAL_ERROR "the SQLite amalgamation could not be made in ${VX_SQLITE_AMALGAMATION}")
  endif()
endif()
enable_language(C)
add_library(vx_sqlite STATIC ${VX_SQLITE_AMALGAMATION}/sqlite3.c)
target_include_directories(vx_sqlite SYSTEM PUBLIC ${VX_SQLITE_AMALGAMATION})
target_compile_definitions(vx_sqlite PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION)
target_compile_options(vx_sqlite PRIVATE -w)
add_library(SQLite::SQLite3 ALIAS vx_sqlite)

# GoogleTest and GoogleMock from the googletest package's sources.
if(VX_TESTS)
  set(VX_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "the googletest package's source tree")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${VX_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # The googletest project names its targets GTest::gtest_main and GTest::gmock itself.
endif()

# Every module links libgcc, libstdc++ and winpthread statically, so the plug-in needs only
# libvxhost.dll and system DLLs, wherever the store host loads it from. A record made with
# new[] in one module and freed with delete[] in another still meets one allocator: each
# module's operator new takes its memory from the one C runtime, msvcrt.dll, that all share.
add_link_options(-static)

# Tests run under Wine with a prefix of the build's own, quiet unless something fails.
set(VX_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine)
set(VX_WINE_ENVIRONMENT "WINEPREFIX=${VX_WINE_PREFIX};WINEDEBUG=-all")

# GCC 12's -Wrestrict reports overlaps inside libstdc++'s own std::string::replace that
# cannot happen (GCC bug 105329); the Linux build's compiler does not, and keeps the warning.
add_compile_options(-Wno-restrict)
