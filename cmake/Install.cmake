include(CMakePackageConfigHelpers)

# Two install components, one Debian package each (cmake/Package.cmake): `runtime` holds what an
# application needs when it runs, `dev` what a developer needs to build one.
install(TARGETS tzsdk tzsdk_platform EXPORT tzsdkTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(DIRECTORY include/tzsdk DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
# The public headers name platform types (the host view, the main queue), so those headers ship too.
# detail/ folders hold the layers' own Asio and OpenSSL plumbing, which no user needs.
install(DIRECTORY platform DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tzsdk COMPONENT dev
  FILES_MATCHING PATTERN "*.h" PATTERN "detail" EXCLUDE)
install(EXPORT tzsdkTargets NAMESPACE tzsdk:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tzsdk
  COMPONENT dev)

configure_package_config_file(cmake/tzsdkConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/tzsdkConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tzsdk)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/tzsdkConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tzsdkConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/tzsdkConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tzsdk COMPONENT dev)

# pkg-config file beside the CMake package. Its prefix is the one of the install being run
# (`cmake --install --prefix`, or /usr when CPack stages the Debian package), so it is written at
# install time; one copy per destination keeps installs to different places from sharing a file.
foreach(_dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${_dir}}")
    set(TZSDK_PC_${_dir} "${CMAKE_INSTALL_${_dir}}")
  else()
    set(TZSDK_PC_${_dir} "\${prefix}/${CMAKE_INSTALL_${_dir}}")
  endif()
endforeach()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(_tzsdk_pc_destination "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
else()
  set(_tzsdk_pc_destination "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endif()
set(TZSDK_PC_PREFIX "@TZSDK_PC_PREFIX@")  # filled in at install time
configure_file(cmake/tzsdk.pc.in ${CMAKE_CURRENT_BINARY_DIR}/tzsdk.pc.in @ONLY)
install(CODE "
  string(MD5 _tzsdk_pc_key \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(_tzsdk_pc \"${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/\${_tzsdk_pc_key}/tzsdk.pc\")
  set(TZSDK_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${CMAKE_CURRENT_BINARY_DIR}/tzsdk.pc.in\" \"\${_tzsdk_pc}\" @ONLY)
  file(INSTALL DESTINATION \"${_tzsdk_pc_destination}\" TYPE FILE FILES \"\${_tzsdk_pc}\")
" COMPONENT dev)
