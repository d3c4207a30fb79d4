# How n27, the plug-in and libvxhost are installed, and the packages made from that:
#   Linux    a .deb (cpack -G DEB, `make package`) with its -dbgsym package: n27 in bin, the
#            plug-in and libvxhost in the private folder lib/<multiarch>/n27, docs, samples,
#            manual pages and bash completion made by n27 itself, the systemd unit of
#            `n27 serve`; n27 finds libvxhost and the plug-in relative to itself ($ORIGIN),
#            so the installed tree works wherever it is unpacked.
#   Windows  a zip (cpack -G ZIP, `make package-windows`): n27.exe and the two DLLs side by
#            side, as Windows looks for a program's DLLs beside it, with docs and samples; each
#            module carries a version resource.
include(GNUInstallDirs)
set(VX_PACKAGE_NAME n27)
set(VX_PACKAGE_MAINTAINER "VXScaleN27 developers <vxscalen27@example.com>" CACHE STRING "the packages' maintainer")

# The commit n27 --version names, read when the build is configured.
execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} rev-parse --short=12 HEAD
                OUTPUT_VARIABLE VX_COMMIT OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE VX_GIT_RESULT)
execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%cD
                OUTPUT_VARIABLE VX_COMMIT_DATE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT VX_GIT_RESULT EQUAL 0 OR VX_COMMIT STREQUAL "")
  set(VX_COMMIT unknown)
  set(VX_COMMIT_DATE "Thu, 01 Jan 1970 00:00:00 +0000")
endif()
set_source_files_properties(${CMAKE_SOURCE_DIR}/tools/n27/version_text.cpp DIRECTORY ${CMAKE_SOURCE_DIR}/tools/n27
                            PROPERTIES COMPILE_DEFINITIONS VX_COMMIT="${VX_COMMIT}")
# n27 --version prints the version of pugixml, which only libvxhost links.
target_include_directories(n27lib SYSTEM PRIVATE $<TARGET_PROPERTY:pugixml::pugixml,INTERFACE_INCLUDE_DIRECTORIES>)

if(WIN32)
  set(VX_INSTALL_BINDIR .)
  set(VX_INSTALL_PLUGINDIR .)
  set(VX_INSTALL_DOCDIR docs)
  set(VX_INSTALL_SAMPLESDIR samples)
  # The modules alone: a DLL's import library is for linking, not for running.
  install(TARGETS n27 VXScaleN27 vxhost RUNTIME DESTINATION ${VX_INSTALL_BINDIR}
          ARCHIVE DESTINATION lib COMPONENT linking EXCLUDE_FROM_ALL)
else()
  set(VX_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(VX_INSTALL_PLUGINDIR ${CMAKE_INSTALL_LIBDIR}/${VX_PACKAGE_NAME})
  set(VX_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${VX_PACKAGE_NAME})
  set(VX_INSTALL_SAMPLESDIR ${CMAKE_INSTALL_DATADIR}/${VX_PACKAGE_NAME}/samples)
  install(TARGETS n27 RUNTIME DESTINATION ${VX_INSTALL_BINDIR})
  install(TARGETS VXScaleN27 vxhost LIBRARY DESTINATION ${VX_INSTALL_PLUGINDIR})
endif()

# Plugin::DefaultPath looks for the installed plug-in at this path relative to n27's folder;
# n27's RUNPATH finds libvxhost there.
cmake_path(RELATIVE_PATH VX_INSTALL_PLUGINDIR BASE_DIRECTORY ${VX_INSTALL_BINDIR} OUTPUT_VARIABLE VX_PLUGINDIR_FROM_BINDIR)
set_source_files_properties(${CMAKE_SOURCE_DIR}/tools/driver/plugin.cpp DIRECTORY ${CMAKE_SOURCE_DIR}/tools/driver
                            PROPERTIES COMPILE_DEFINITIONS VX_INSTALLED_PLUGIN_DIR="${VX_PLUGINDIR_FROM_BINDIR}")

file(GLOB VX_DOCS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
install(FILES ${VX_DOCS} ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${VX_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/samples/ DESTINATION ${VX_INSTALL_SAMPLESDIR})

if(WIN32)
  # vx_version_resource(TARGET FILE_TYPE DESCRIPTION): the module's VERSIONINFO.
  enable_language(RC)
  function(vx_version_resource target file_type description)
    set(VX_RC_TARGET ${target})
    set(VX_RC_FILE_TYPE ${file_type})
    set(VX_RC_DESCRIPTION ${description})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      set(VX_RC_FILE_NAME ${target}.exe)
    else()
      set(VX_RC_FILE_NAME ${CMAKE_SHARED_LIBRARY_PREFIX}${target}.dll)
    endif()
    configure_file(${CMAKE_SOURCE_DIR}/packaging/version.rc.in ${CMAKE_BINARY_DIR}/version-resources/${target}.rc @ONLY)
    target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/version-resources/${target}.rc)
  endfunction()
  vx_version_resource(n27 VFT_APP "n27, the VXScaleN27 host program")
  vx_version_resource(VXScaleN27 VFT_DLL "VXScaleN27 scale plug-in")
  vx_version_resource(vxhost VFT_DLL "libvxhost, the stand-in store host libraries")

  set(CPACK_GENERATOR ZIP)
  set(CPACK_STRIP_FILES ON)  # the symbol tables; the DLLs' export tables stay
  set(CPACK_PACKAGE_FILE_NAME ${VX_PACKAGE_NAME}-${PROJECT_VERSION}-windows-x86_64)
else()
  # The plug-in finds libvxhost beside it; n27 finds it in the private folder.
  set_target_properties(n27 PROPERTIES INSTALL_RPATH "$ORIGIN/${VX_PLUGINDIR_FROM_BINDIR}")
  set_target_properties(VXScaleN27 PROPERTIES INSTALL_RPATH "$ORIGIN")

  # The manual pages and the bash completion, written by n27 from its option tables, and the
  # package's changelog; compressed as Debian keeps them (no time stamp, so the same build
  # gives the same bytes).
  set(VX_MANUAL ${CMAKE_BINARY_DIR}/manual)
  set(VX_INSTALL_FULL_BINDIR ${CMAKE_INSTALL_FULL_BINDIR})
  set(VX_INSTALL_FULL_SYSCONFDIR ${CMAKE_INSTALL_FULL_SYSCONFDIR})
  configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/n27.service.in ${CMAKE_BINARY_DIR}/packaging/n27.service @ONLY)
  add_custom_command(
    OUTPUT ${VX_MANUAL}/stamp
    COMMAND rm -rf ${VX_MANUAL}
    COMMAND n27 --write-manual ${VX_MANUAL}
    COMMAND sh -c "gzip -9nf '${VX_MANUAL}'/*.1"
    COMMAND sh -c "gzip -9nc '${CMAKE_BINARY_DIR}/packaging/changelog' >'${VX_MANUAL}/changelog.gz'"
    COMMAND ${CMAKE_COMMAND} -E touch ${VX_MANUAL}/stamp
    DEPENDS n27 ${CMAKE_BINARY_DIR}/packaging/changelog
    COMMENT "Writing n27's manual pages and bash completion"
    VERBATIM)
  add_custom_target(n27_manual ALL DEPENDS ${VX_MANUAL}/stamp)
  install(DIRECTORY ${VX_MANUAL}/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 FILES_MATCHING PATTERN "*.1.gz")
  install(FILES ${VX_MANUAL}/n27.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME n27)
  install(FILES ${VX_MANUAL}/changelog.gz ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${VX_INSTALL_DOCDIR})
  # systemd reads units from lib/systemd/system under /usr and /usr/local alike.
  install(FILES ${CMAKE_BINARY_DIR}/packaging/n27.service DESTINATION lib/systemd/system)

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_PACKAGE_NAME ${VX_PACKAGE_NAME})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
  set(CPACK_DEBIAN_PACKAGE_SECTION misc)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VX_PACKAGE_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "scale driver for N27 retail scales, its host program and store service
The program n27 drives the VXScaleN27 scale plug-in as a store's
scale-management host does: it converts master data to and from the scales'
records, backs up and restores a scale's memory, takes in the sales the
scales push in real time, and runs a scale simulator for the bench. The
package holds the plug-in, libvxhost (the host libraries the plug-in links),
the documentation, sample data and a systemd unit for the store's scale
service.")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_FULL_LIBDIR}/${VX_PACKAGE_NAME})
  set(CPACK_DEBIAN_PACKAGE_DEPENDS adduser)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/postinst)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # The binaries go in stripped; their debug info goes in n27-dbgsym (.ddeb), by build ID.
  set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
endif()
set(CPACK_PACKAGE_NAME ${VX_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the VXScaleN27 developers")
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
include(CPack)
