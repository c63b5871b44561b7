# The README's code examples are the consumer's files, word for word, so that what the README
# shows is what the package tests build.
#   cmake -DREADME=.../README.md -DCONSUMER=.../tests/package/consumer -P ReadmeExamples.cmake
cmake_minimum_required(VERSION 3.25)

# The first ```cpp block after `heading` (a whole line of the README).
function(quoted_block heading out)
  file(READ "${README}" text)
  string(FIND "${text}" "\n${heading}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the README has no section \"${heading}\"")
  endif()
  string(SUBSTRING "${text}" ${at} -1 text)
  string(FIND "${text}" "\n```cpp\n" begin)
  if(begin EQUAL -1)
    message(FATAL_ERROR "the README's section \"${heading}\" quotes no C++")
  endif()
  math(EXPR begin "${begin} + 8")
  string(SUBSTRING "${text}" ${begin} -1 text)
  string(FIND "${text}" "\n```\n" end)
  if(end EQUAL -1)
    message(FATAL_ERROR "the C++ block of \"${heading}\" does not end")
  endif()
  math(EXPR end "${end} + 1")  # with its last line's newline
  string(SUBSTRING "${text}" 0 ${end} block)
  set(${out} "${block}" PARENT_SCOPE)
endfunction()

set(examples
  "## Using the library" using_the_library.cpp
  "### Showing the host view in a window" showing_the_host_view.cpp)
set(failed "")
while(examples)
  list(POP_FRONT examples heading file)
  quoted_block("${heading}" quoted)
  file(READ "${CONSUMER}/${file}" code)
  if(NOT quoted STREQUAL code)
    file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/readme-${file}" "${quoted}")
    execute_process(COMMAND diff -u "${CONSUMER}/${file}" "${CMAKE_CURRENT_BINARY_DIR}/readme-${file}"
      OUTPUT_VARIABLE difference)
    string(APPEND failed "\"${heading}\" differs from ${file} (- the file, + the README):\n${difference}\n")
  endif()
endwhile()
if(failed)
  message(FATAL_ERROR "${failed}")
endif()
