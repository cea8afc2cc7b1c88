# Instrumented builds. Included before any target is defined, so that the options reach every
# library, program and test of the tree, including those added later.
#
# ERGOLUX_SANITIZE: the sanitizers to build everything with, e.g.
#   cmake -DERGOLUX_SANITIZE=address,undefined ...   or   cmake -DERGOLUX_SANITIZE=thread ...
#   (scripts/sanitize.sh builds and runs the tests this way)
# ERGOLUX_FUZZ: the libFuzzer targets under fuzz/, which need clang; everything is then built
#   with AddressSanitizer and UndefinedBehaviorSanitizer and the fuzzer's coverage
#   (scripts/fuzz.sh builds and runs them).
# Both set ERGOLUX_SANITIZED for the CMake files below.
set(ERGOLUX_SANITIZE "" CACHE STRING
    "Sanitizers to build everything with (comma-separated, e.g. address,undefined or thread); empty for none")
option(ERGOLUX_FUZZ "Build the libFuzzer targets under fuzz/ (clang only)" OFF)

set(_ergolux_sanitize "${ERGOLUX_SANITIZE}")
if(ERGOLUX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ERGOLUX_FUZZ needs clang for libFuzzer: -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14")
  endif()
  if(_ergolux_sanitize AND NOT _ergolux_sanitize STREQUAL "address,undefined")
    message(FATAL_ERROR "ERGOLUX_FUZZ builds with address,undefined; leave ERGOLUX_SANITIZE empty")
  endif()
  set(_ergolux_sanitize address,undefined)
endif()

set(ERGOLUX_SANITIZED FALSE)
if(_ergolux_sanitize)
  string(REPLACE "," ";" _ergolux_sanitizers "${_ergolux_sanitize}")
  set(_ergolux_known address undefined thread leak)
  foreach(_s IN LISTS _ergolux_sanitizers)
    if(NOT _s IN_LIST _ergolux_known)
      message(FATAL_ERROR "ERGOLUX_SANITIZE: unknown sanitizer '${_s}' (known: ${_ergolux_known})")
    endif()
  endforeach()
  if("thread" IN_LIST _ergolux_sanitizers AND ("address" IN_LIST _ergolux_sanitizers OR "leak" IN_LIST _ergolux_sanitizers))
    message(FATAL_ERROR "ERGOLUX_SANITIZE: thread cannot be combined with address or leak")
  endif()

  set(_ergolux_sanitize_flags -fsanitize=${_ergolux_sanitize})
  if("undefined" IN_LIST _ergolux_sanitizers)
    # g++ leaves the float-to-integer overflow check out of "undefined"; clang has it in.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      list(APPEND _ergolux_sanitize_flags -fsanitize=float-cast-overflow)
    endif()
    # Undefined behaviour ends the program that met it instead of scrolling past in its output.
    list(APPEND _ergolux_sanitize_flags -fno-sanitize-recover=all)
  endif()
  # Whole stacks in the reports.
  list(APPEND _ergolux_sanitize_flags -fno-omit-frame-pointer)
  add_compile_options(${_ergolux_sanitize_flags})
  if("address" IN_LIST _ergolux_sanitizers AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # g++ 12 with AddressSanitizer warns of uninitialised members inside <regex> that are not
    # (GCC bug 105616); the plain build keeps the warning.
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
  add_link_options(${_ergolux_sanitize_flags})
  if(ERGOLUX_FUZZ)
    # Coverage for the fuzzer in every library; only the fuzz targets link its driver.
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
  set(ERGOLUX_SANITIZED TRUE)
  message(STATUS "Sanitizers: ${_ergolux_sanitize}")
endif()
