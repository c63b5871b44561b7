# One switch for the whole tree, so the library, its tests and its tools share one runtime.
if(TZSDK_SANITIZE)
  string(REPLACE "," ";" _tzsdk_sanitizers "${TZSDK_SANITIZE}")
  foreach(_s IN LISTS _tzsdk_sanitizers)
    add_compile_options(-fsanitize=${_s})
    add_link_options(-fsanitize=${_s})
  endforeach()
  add_compile_options(-fno-omit-frame-pointer -fno-sanitize-recover=all)
  # GCC warns that TSan does not model Asio's atomic_thread_fence; that is known and harmless.
  if("thread" IN_LIST _tzsdk_sanitizers AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-tsan)
  endif()
  add_link_options(-fno-sanitize-recover=all)
endif()
