# ergolux_add_test(<name> LABEL <label> SOURCES <files...> [LIBS <targets...>])
# Builds one GoogleTest program and registers each of its tests with CTest under the label,
# so that `ctest -L <label>` runs one subsystem. The tests are listed when CTest runs, not when
# the program is built, so a build never runs a test program.
function(ergolux_add_test name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Helpers shared by the test programs: #include "support/test_files.h".
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${ARG_LABEL}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60)
endfunction()
