# Makes the Debian packages from this build, checks their control fields and contents, unpacks
# them into a scratch root (nothing is installed on the machine), and builds and runs the consumer
# project against that root twice: with `pkg-config --cflags --libs tzsdk`, and with
# find_package(tzsdk). The Depends lines must name the package of every shared library the
# binaries need and of every GStreamer element the library makes at run time, and this machine
# must satisfy them as they are written.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DLIBDIR=... -DVERSION=... -DSOVERSION=...
#         -DTOOLS=<installed tool names, comma-separated> -DCC=... -DCXX=... -P DebianPackages.cmake
cmake_minimum_required(VERSION 3.25)

# Runs a command; stops the test with `what` and the command's output when it fails.
# The output goes to the variable named by OUTPUT, when given.
function(run what)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT" "COMMAND")
  execute_process(COMMAND ${arg_COMMAND} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc)
    message(FATAL_ERROR "${what}: ${arg_COMMAND}\n${out}${err}")
  endif()
  if(arg_OUTPUT)
    set(${arg_OUTPUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

# Package names of a Depends field, without versions; alternatives count as named.
function(depends_names field out)
  string(REGEX REPLACE "\\([^)]*\\)" "" field "${field}")
  string(REGEX REPLACE "[,|]" ";" field "${field}")
  set(names "")
  foreach(name IN LISTS field)
    string(STRIP "${name}" name)
    list(APPEND names ${name})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# Every shared library an ELF file of the package needs, but ours, must come from a package its
# Depends names (the package that owns the library file on this machine).
function(check_needed_libraries package tree depends)
  depends_names("${depends}" declared)
  file(GLOB_RECURSE files LIST_DIRECTORIES false "${tree}/usr/bin/*" "${tree}/usr/${LIBDIR}/lib*.so.*")
  set(sonames "")
  foreach(file IN LISTS files)
    if(IS_SYMLINK "${file}")
      continue()
    endif()
    run("objdump cannot read ${file}" COMMAND objdump -p "${file}" OUTPUT dynamic)
    string(REGEX MATCHALL "NEEDED +[^\n]+" needed "${dynamic}")
    foreach(entry IN LISTS needed)
      string(REGEX REPLACE "NEEDED +" "" soname "${entry}")
      string(STRIP "${soname}" soname)
      if(NOT soname MATCHES "^libtzsdk")
        list(APPEND sonames "${soname}")
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES sonames)
  # One query for all (each reads the whole package database). Lines read
  # "pkg:arch[, pkg2:arch]: /path/soname"; diversion lines are skipped.
  list(TRANSFORM sonames PREPEND "*/" OUTPUT_VARIABLE patterns)
  execute_process(COMMAND dpkg-query -S ${patterns} OUTPUT_VARIABLE owned ERROR_QUIET)
  string(REPLACE "\n" ";" owned "${owned}")
  set(all_owners "")
  foreach(line IN LISTS owned)
    if(NOT line MATCHES "^([^ ]+(, [^ ]+)*): /.*/([^/]+)$")
      continue()
    endif()
    set(file "${CMAKE_MATCH_3}")
    string(REGEX REPLACE ":[a-z0-9]+(,|$)" "\\1" owners "${CMAKE_MATCH_1}")
    string(REPLACE ", " ";" owners "${owners}")
    list(APPEND owners_of_${file} ${owners})
    list(APPEND all_owners ${owners})
  endforeach()
  # An owner answers to its own name and to the names it provides (libspdlog1.10 provides
  # libspdlog1.10-fmt9, the name its shlibs file hands out).
  list(REMOVE_DUPLICATES all_owners)
  execute_process(COMMAND dpkg-query -W "-f=\${Package} \${Provides}\n" ${all_owners}
    OUTPUT_VARIABLE provided ERROR_QUIET)
  string(REPLACE "\n" ";" provided "${provided}")
  foreach(line IN LISTS provided)
    if(line MATCHES "^([^ ]+) (.*)$")
      depends_names("${CMAKE_MATCH_2}" names)
      list(APPEND answers_of_${CMAKE_MATCH_1} ${CMAKE_MATCH_1} ${names})
    endif()
  endforeach()
  foreach(soname IN LISTS sonames)
    if(NOT owners_of_${soname})
      message(FATAL_ERROR "${package} needs ${soname}, which no installed package holds")
    endif()
    set(found FALSE)
    foreach(owner IN LISTS owners_of_${soname})
      foreach(name IN LISTS answers_of_${owner})
        if(name IN_LIST declared)
          set(found TRUE)
        endif()
      endforeach()
    endforeach()
    if(NOT found)
      message(FATAL_ERROR "${package} needs ${soname} (held by ${owners_of_${soname}}) but "
        "depends only on: ${depends}")
    endif()
  endforeach()
endfunction()

# Each relation of a Depends field ("name (op version) | other, ...") but those on `ours` is
# satisfied by a package installed on this machine, or (unversioned) by one that provides it.
function(check_relations_installed package depends ours)
  execute_process(COMMAND dpkg-query -W "-f=\${db:Status-Abbrev}\${Provides}\n"
    OUTPUT_VARIABLE all_provides ERROR_QUIET)
  string(REPLACE "\n" ";" all_provides "${all_provides}")
  set(provided "")
  foreach(line IN LISTS all_provides)
    if(line MATCHES "^ii +(.+)$")
      depends_names("${CMAKE_MATCH_1}" names)
      list(APPEND provided ${names})
    endif()
  endforeach()
  string(REPLACE "," ";" relations "${depends}")
  foreach(relation IN LISTS relations)
    string(STRIP "${relation}" relation)
    string(REPLACE "|" ";" alternatives "${relation}")
    set(satisfied FALSE)
    foreach(alternative IN LISTS alternatives)
      string(STRIP "${alternative}" alternative)
      if(NOT alternative MATCHES "^([^ (]+)( *\\(([<>=]+) *([^)]+)\\))?$")
        message(FATAL_ERROR "${package}: a relation that does not read: ${alternative}")
      endif()
      set(name "${CMAKE_MATCH_1}")
      set(op "${CMAKE_MATCH_3}")
      set(version "${CMAKE_MATCH_4}")
      if(name IN_LIST ours)
        set(satisfied TRUE)
        break()
      endif()
      execute_process(COMMAND dpkg-query -W "-f=\${db:Status-Abbrev}\${Version}" "${name}"
        OUTPUT_VARIABLE installed RESULT_VARIABLE rc ERROR_QUIET)
      if(rc OR NOT installed MATCHES "^ii +(.+)$")
        if(NOT op AND name IN_LIST provided)
          set(satisfied TRUE)
        endif()
        continue()
      endif()
      set(have "${CMAKE_MATCH_1}")
      if(op)
        string(REPLACE ">=" "ge" op "${op}")
        string(REPLACE "<=" "le" op "${op}")
        string(REPLACE ">>" "gt" op "${op}")
        string(REPLACE "<<" "lt" op "${op}")
        string(REPLACE "=" "eq" op "${op}")
        execute_process(COMMAND dpkg --compare-versions "${have}" "${op}" "${version}" RESULT_VARIABLE rc)
        if(rc)
          continue()
        endif()
      endif()
      set(satisfied TRUE)
    endforeach()
    if(NOT satisfied)
      message(FATAL_ERROR "${package} depends on \"${relation}\", which nothing installed here satisfies")
    endif()
  endforeach()
endfunction()

# The package holding the plugin of every element in `elements` is named by `depends`, or
# provided by a package that is.
function(check_element_packages package depends elements)
  find_program(GST_INSPECT gst-inspect-1.0)
  if(NOT GST_INSPECT)
    message(FATAL_ERROR "gst-inspect-1.0 (package gstreamer1.0-tools, which ./setup.sh test "
      "installs) is needed to find the plugin of each element")
  endif()
  depends_names("${depends}" declared)
  foreach(element IN LISTS elements)
    execute_process(COMMAND ${GST_INSPECT} ${element} OUTPUT_VARIABLE description
      RESULT_VARIABLE rc ERROR_QUIET)
    if(rc OR NOT description MATCHES "\n +Filename +([^\n]+)")
      message(FATAL_ERROR "the GStreamer element ${element} is not installed on this machine")
    endif()
    get_filename_component(plugin "${CMAKE_MATCH_1}" NAME)
    execute_process(COMMAND dpkg-query -S "*/gstreamer-1.0/${plugin}" OUTPUT_VARIABLE owned ERROR_QUIET)
    if(NOT owned MATCHES "^([^:]+):")
      message(FATAL_ERROR "no installed package holds ${plugin}, the plugin of ${element}")
    endif()
    set(owner "${CMAKE_MATCH_1}")
    if(NOT owner IN_LIST declared)
      message(FATAL_ERROR "${package} loads ${element} from ${plugin}, which ${owner} holds, but "
        "depends only on: ${depends}")
    endif()
  endforeach()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(root "${WORK_DIR}/root")
set(libdir "${root}/usr/${LIBDIR}")

# ---- the packages ----
run("cpack did not make the packages" COMMAND ${CMAKE_CPACK_COMMAND} -G DEB
  --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK_DIR}/debs")
file(GLOB debs "${WORK_DIR}/debs/*.deb")
set(names "")
foreach(deb IN LISTS debs)
  run("not a Debian package: ${deb}" COMMAND dpkg-deb --field "${deb}" Package OUTPUT name)
  string(STRIP "${name}" name)
  list(APPEND names ${name})
  set(deb_${name} "${deb}")
endforeach()
list(SORT names)
if(NOT names STREQUAL "tzsdk;tzsdk-dev")
  message(FATAL_ERROR "expected the packages tzsdk and tzsdk-dev, got: ${names} "
    "(an install rule outside the runtime and dev components makes a package of its own)")
endif()

# What each package must hold. tzsdk holds exactly the libraries an application runs with.
set(expected_tzsdk
  usr/${LIBDIR}/libtzsdk.so.${VERSION} usr/${LIBDIR}/libtzsdk.so.${SOVERSION}
  usr/${LIBDIR}/libtzsdk_platform.so.${VERSION} usr/${LIBDIR}/libtzsdk_platform.so.${SOVERSION})
set(expected_tzsdk-dev
  usr/include/tzsdk/OrvTzSdk.h
  usr/include/tzsdk/tzsdk.h
  usr/include/tzsdk/ViewPictureReader.h
  usr/include/tzsdk/platform/gpu/Image.h
  usr/include/tzsdk/platform/ui/View.h
  usr/include/tzsdk/platform/base/Expected.h
  usr/include/tzsdk/platform/dispatch/MainQueue.h
  usr/${LIBDIR}/libtzsdk.so
  usr/${LIBDIR}/libtzsdk_platform.so
  usr/${LIBDIR}/cmake/tzsdk/tzsdkConfig.cmake
  usr/${LIBDIR}/cmake/tzsdk/tzsdkConfigVersion.cmake
  usr/${LIBDIR}/cmake/tzsdk/tzsdkTargets.cmake
  usr/${LIBDIR}/pkgconfig/tzsdk.pc)
string(REPLACE "," ";" TOOLS "${TOOLS}")
foreach(tool IN LISTS TOOLS)
  list(APPEND expected_tzsdk-dev usr/bin/${tool})
endforeach()

foreach(package tzsdk tzsdk-dev)
  run("dpkg-deb cannot list ${package}" COMMAND dpkg-deb -c "${deb_${package}}" OUTPUT listing)
  string(REGEX MATCHALL "\\./[^ \n]*[^/ \n]( |\n|$)" paths "${listing}")
  list(TRANSFORM paths REPLACE "^\\./([^ \n]*).*" "\\1")
  foreach(path IN LISTS expected_${package})
    if(NOT path IN_LIST paths)
      message(FATAL_ERROR "${package} lacks ${path}; it holds:\n${listing}")
    endif()
  endforeach()
  foreach(path IN LISTS paths)
    if(path MATCHES "/detail/")
      message(FATAL_ERROR "${package} ships the layers' own plumbing: ${path}")
    endif()
    if(package STREQUAL "tzsdk" AND NOT path IN_LIST expected_tzsdk)
      message(FATAL_ERROR "the runtime package holds more than the libraries: ${path}")
    endif()
    if(package STREQUAL "tzsdk-dev" AND path MATCHES "\\.so\\.")
      message(FATAL_ERROR "a library belongs in the runtime package, not in tzsdk-dev: ${path}")
    endif()
  endforeach()
  run("dpkg-deb cannot unpack ${package}" COMMAND dpkg-deb -x "${deb_${package}}" "${WORK_DIR}/${package}")
  run("dpkg-deb cannot unpack ${package}" COMMAND dpkg-deb -x "${deb_${package}}" "${root}")
endforeach()

# ---- their dependencies ----
foreach(package tzsdk tzsdk-dev)
  run("dpkg-deb cannot read ${package}" COMMAND dpkg-deb --info "${deb_${package}}" OUTPUT info)
  if(NOT info MATCHES "\n Depends: ([^\n]+)")
    message(FATAL_ERROR "${package} declares no Depends:\n${info}")
  endif()
  set(depends_${package} "${CMAKE_MATCH_1}")
  message(STATUS "${package} Depends: ${depends_${package}}")
  check_needed_libraries(${package} "${WORK_DIR}/${package}" "${depends_${package}}")
endforeach()
if(NOT depends_tzsdk-dev MATCHES "(^|, )tzsdk \\(= ${VERSION}\\)(,|$)")
  message(FATAL_ERROR "tzsdk-dev does not depend on tzsdk ${VERSION}: ${depends_tzsdk-dev}")
endif()
# The elements the media engine makes (the receiving path, the sound output) and those the
# developer tools add (the stand-in's sending path); tzsdk-dev has tzsdk's through its own
# dependency on it.
set(elements_tzsdk webrtcbin nicesrc nicesink dtlssrtpenc dtlssrtpdec rtph264depay h264parse
  avdec_h264 videoconvert appsink rtpopusdepay opusdec rtppcmudepay mulawdec rtppcmadepay alawdec
  audioconvert audioresample fakesink pulsesink)
set(elements_tzsdk-dev x264enc rtph264pay opusenc rtpopuspay audiotestsrc appsrc)
check_element_packages(tzsdk "${depends_tzsdk}" "${elements_tzsdk}")
check_element_packages(tzsdk-dev "${depends_tzsdk-dev}, ${depends_tzsdk}" "${elements_tzsdk-dev}")
# What `apt install ./tzsdk_*.deb ./tzsdk-dev_*.deb` asks for is all here.
foreach(package tzsdk tzsdk-dev)
  check_relations_installed(${package} "${depends_${package}}" "tzsdk;tzsdk-dev")
endforeach()

# ---- the consumer, with pkg-config ----
set(run_env ${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${libdir}")
# Only the scratch root's pkg-config files are seen, with their paths moved into the root.
run("pkg-config does not know tzsdk" COMMAND ${CMAKE_COMMAND} -E env
  "PKG_CONFIG_LIBDIR=${libdir}/pkgconfig" "PKG_CONFIG_SYSROOT_DIR=${root}"
  pkg-config --cflags --libs tzsdk OUTPUT flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
foreach(flag IN LISTS flags)
  if(flag MATCHES "^-[IL]" AND NOT flag MATCHES "^-[IL]${root}/")
    message(FATAL_ERROR "pkg-config points outside the installed package: ${flag}")
  endif()
endforeach()
set(out "${WORK_DIR}/pkg-config")
file(MAKE_DIRECTORY "${out}")
run("the consumer did not build with pkg-config" COMMAND ${CXX} -std=c++20
  "${SOURCE_DIR}/consumer/main.cpp" ${flags} -o "${out}/consumer")
run("the C consumer did not build with pkg-config" COMMAND ${CC}
  "${SOURCE_DIR}/consumer/capi.c" ${flags} -o "${out}/consumer_c")
# The README's examples: the first is a whole program (built, not run: it would contact a
# service), the second leaves the toolkit's part to the application (compiled only).
run("the README's \"Using the library\" did not build with pkg-config" COMMAND ${CXX} -std=c++20
  "${SOURCE_DIR}/consumer/using_the_library.cpp" ${flags} -o "${out}/using_the_library")
run("pkg-config gives no compiler flags for tzsdk" COMMAND ${CMAKE_COMMAND} -E env
  "PKG_CONFIG_LIBDIR=${libdir}/pkgconfig" "PKG_CONFIG_SYSROOT_DIR=${root}"
  pkg-config --cflags tzsdk OUTPUT cflags)
separate_arguments(cflags UNIX_COMMAND "${cflags}")
run("the README's \"Showing the host view in a window\" did not compile with pkg-config"
  COMMAND ${CXX} -std=c++20 -c "${SOURCE_DIR}/consumer/showing_the_host_view.cpp" ${cflags}
  -o "${out}/showing_the_host_view.o")
foreach(program consumer consumer_c)
  run("${program} built with pkg-config did not run" COMMAND ${run_env} "${out}/${program}")
endforeach()

# ---- the consumer, with find_package ----
set(out "${WORK_DIR}/cmake")
run("the consumer did not configure with find_package" COMMAND ${CMAKE_COMMAND}
  -S "${SOURCE_DIR}/consumer" -B "${out}" -G Ninja "-DCMAKE_PREFIX_PATH=${root}/usr"
  "-DCMAKE_C_COMPILER=${CC}" "-DCMAKE_CXX_COMPILER=${CXX}")
file(STRINGS "${out}/CMakeCache.txt" found REGEX "^tzsdk_DIR:")
if(NOT found STREQUAL "tzsdk_DIR:PATH=${libdir}/cmake/tzsdk")
  message(FATAL_ERROR "find_package(tzsdk) found another copy: ${found}")
endif()
run("the consumer did not build with find_package" COMMAND ${CMAKE_COMMAND} --build "${out}")
foreach(program consumer consumer_c)
  run("${program} built with find_package did not run" COMMAND ${run_env} "${out}/${program}")
endforeach()
