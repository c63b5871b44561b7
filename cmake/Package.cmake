# Debian packages made with CPack (`./setup.sh package`, or `cpack -G DEB` in a build dir):
#   tzsdk      the two shared libraries, what an application needs when it runs
#   tzsdk-dev  headers, the CMake package, the pkg-config file, the library links and the
#              developer tools (stand-in service, demo, log reader)
# The runtime Depends line comes from dpkg-shlibdeps reading the libraries themselves, so it
# follows whatever they link, and tzsdk-dev depends on the exact tzsdk it was built with.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tzsdk)
set(CPACK_PACKAGE_VENDOR "TZSDK for C++")
set(CPACK_PACKAGE_CONTACT "TZSDK for C++ maintainers <maintainers@tzsdk.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
# The build keeps its debug information; the packages carry stripped binaries.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# A shlibs file in tzsdk, so packages built against it get their dependency on it from their own
# dpkg-shlibdeps run; exact version ("="), as the interface is not stable before 1.0.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
# The tools link the libraries of this build, which live in the other package: let
# dpkg-shlibdeps read them from the build tree (tzsdk-dev depends on tzsdk by component).
foreach(_library tzsdk tzsdk_platform)
  get_target_property(_directory ${_library} BINARY_DIR)
  list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${_directory})
endforeach()

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME tzsdk)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME tzsdk-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)

include(CPack)
cpack_add_component(runtime DISPLAY_NAME "Libraries"
  DESCRIPTION "The shared libraries tzsdk and tzsdk_platform.")
cpack_add_component(dev DISPLAY_NAME "Development files" DEPENDS runtime
  DESCRIPTION "Headers, CMake package and pkg-config file, and the developer tools:
a local stand-in of the service, the demo and the sealed-log reader.")
