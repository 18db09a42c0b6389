# Helpers for test executables that run under Wine.

# Sandboxes live in the build tree, reached from Wine through drive Z:.
set(TQ_TEST_ROOT_UNIX ${CMAKE_BINARY_DIR}/test-sandboxes)
file(MAKE_DIRECTORY ${TQ_TEST_ROOT_UNIX})
string(REPLACE "/" "\\" TQ_TEST_ROOT_WINDOWS "Z:${TQ_TEST_ROOT_UNIX}")

set(TQ_TEST_ENVIRONMENT
  "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix"
  "WINEDEBUG=-all"
  "WINEDLLOVERRIDES=mscoree,mshtml="
  "TQ_TEST_ROOT=${TQ_TEST_ROOT_WINDOWS}")

# tq_add_gtest(<name> SOURCES ... [LIBS ...] [DEPENDS target...] [RESOURCE_LOCK lock...]
#              [TIMEOUT s])
function(tq_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;DEPENDS;RESOURCE_LOCK" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE tq_test_support GTest::gtest_main ${T_LIBS})
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  # Helper programs sit beside the test executable.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=0)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${TQ_TEST_ENVIRONMENT}"
    FIXTURES_REQUIRED wine_prefix
    TIMEOUT ${T_TIMEOUT})
  if(T_RESOURCE_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
endfunction()

# A helper program that tests start as a separate process.
function(tq_add_test_helper name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE tqzep_core)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()
