include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS tzsdk tzsdk_platform EXPORT tzsdkTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY include/tzsdk DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The public headers name platform types (the host view, the main queue), so those headers ship too.
# detail/ folders hold the layers' own Asio and OpenSSL plumbing, which no user needs.
install(DIRECTORY platform DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tzsdk
  FILES_MATCHING PATTERN "*.h" PATTERN "detail" EXCLUDE)
install(EXPORT tzsdkTargets NAMESPACE tzsdk:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tzsdk)

configure_package_config_file(cmake/tzsdkConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/tzsdkConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tzsdk)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/tzsdkConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tzsdkConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/tzsdkConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tzsdk)
