# QTOOL_SANITIZE=address,undefined builds everything with those sanitizers
# (a separate build folder; scripts/test.sh --sanitize). UBSan findings stop
# the program, so a test that meets one fails. QTOOL_SANITIZE=thread makes a
# build of its own (ThreadSanitizer excludes the others); run its tests with
# TSAN_OPTIONS=suppressions=tests/sanitizer/tsan.supp.
set(QTOOL_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address,undefined")
option(QTOOL_FUZZ "Build the libFuzzer targets in tests/fuzz (clang only)" OFF)

if(QTOOL_SANITIZE)
  add_compile_options(-fsanitize=${QTOOL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${QTOOL_SANITIZE})
  # Tests that start child processes skip them: this ThreadSanitizer runtime
  # fails in clone().
  if(QTOOL_SANITIZE MATCHES "thread")
    add_compile_definitions(QTOOL_TSAN)
  endif()
endif()
if(QTOOL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QTOOL_FUZZ needs clang (CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
