# Debian packages made with CPack (`./setup.sh package`, or `cpack -G DEB` in a build dir):
#   tzsdk      the two shared libraries, what an application needs when it runs
#   tzsdk-dev  headers, the CMake package, the pkg-config file, the library links and the
#              developer tools (stand-in service, demo, log reader)
# The linked part of each Depends line comes from dpkg-shlibdeps reading the binaries themselves,
# so it follows whatever they link; the GStreamer plugins, which are loaded at run time and so
# invisible to it, are named below. tzsdk-dev depends on the exact tzsdk it was built with.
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

# The plugins whose elements the media engine makes (platform/webrtc: the receiving path and
# the sound output), at the GStreamer series the library was built against:
#   webrtcbin, dtlssrtpenc/-dec, h264parse           gstreamer1.0-plugins-bad
#   nicesrc, nicesink                                gstreamer1.0-nice (libnice's own version)
#   avdec_h264                                       gstreamer1.0-libav
#   rtph264depay, rtpopusdepay, rtppcmu/pcmadepay,   gstreamer1.0-plugins-good
#   mulawdec, alawdec
#   opusdec, videoconvert, appsink, audioconvert,    gstreamer1.0-plugins-base
#   audioresample
#   pulsesink (the sound output)                     gstreamer1.0-pulseaudio
# Without them an application would join a conference and never receive its media. Where no
# sound server answers, the engine plays on an ALSA card with alsasink: recommended only.
string(REGEX MATCH "^[0-9]+\\.[0-9]+" _gst_series "${GST_gstreamer-1.0_VERSION}")
if(NOT _gst_series)
  message(FATAL_ERROR "the GStreamer version (${GST_gstreamer-1.0_VERSION}) has no series")
endif()
set(_gst_plugins "")
foreach(_plugin gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
    gstreamer1.0-libav gstreamer1.0-pulseaudio)
  list(APPEND _gst_plugins "${_plugin} (>= ${_gst_series})")
endforeach()
list(APPEND _gst_plugins gstreamer1.0-nice)
list(JOIN _gst_plugins ", " CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "gstreamer1.0-alsa (>= ${_gst_series})")
# The demo's stand-in service sends the figure with x264enc (plus rtph264pay, rtpopuspay, opusenc,
# audiotestsrc and appsrc, from the plugin packages tzsdk already brings).
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "gstreamer1.0-plugins-ugly (>= ${_gst_series})")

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
