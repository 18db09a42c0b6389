# Helpers for test executables that run under Wine.

# Sandboxes live in the build tree, reached from Wine through drive Z:.
set(TQ_TEST_ROOT_UNIX ${CMAKE_BINARY_DIR}/test-sandboxes)
file(MAKE_DIRECTORY ${TQ_TEST_ROOT_UNIX})
string(REPLACE "/" "\\" TQ_TEST_ROOT_WINDOWS "Z:${TQ_TEST_ROOT_UNIX}")

# Without its debugger, a process that meets an unhandled exception (a crash,
# a trapped undefined behaviour) ends at once with the exception's code as its
# status; winedbg would print a backtrace and let it end with status 0.
set(TQ_TEST_ENVIRONMENT
  "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix"
  "WINEDEBUG=-all"
  "WINEDLLOVERRIDES=mscoree,mshtml=\\;winedbg.exe=d"
  "TQ_TEST_ROOT=${TQ_TEST_ROOT_WINDOWS}")

# Debian keeps the server beside the loader; its "wineserver" wrapper forces a
# server that quits with its last process, so take the binary itself.
find_program(TQ_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT TQ_WINESERVER)
  find_program(TQ_WINESERVER NAMES wineserver REQUIRED)
endif()

# tq_add_wine_session(<fixture>): tests that set the fixture up and tear it
# down. wineboot makes (or updates) the prefix first, under a server of its
# own, which is waited for until it ends; a server started before it would
# see wineboot start a second set of the prefix's services. Then the server
# stays up between test processes (and 30 s after the last, should the
# clean-up never run), and the first test process starts the services once.
# The output goes to a file: services started on a ctest pipe keep it open,
# and ctest would wait for its time-out.
function(tq_add_wine_session fixture)
  set(log ${CMAKE_BINARY_DIR}/wine-session.log)
  add_test(NAME wine_session_start
    COMMAND sh -c "\"$1\" wineboot --init >\"$2\" 2>&1; \"$0\" -w; \"$0\" -p30 >>\"$2\" 2>&1"
            ${TQ_WINESERVER} ${TQ_WINE64} ${log})
  set_tests_properties(wine_session_start PROPERTIES
    FIXTURES_SETUP ${fixture}
    ENVIRONMENT "${TQ_TEST_ENVIRONMENT}")
  add_test(NAME wine_session_stop
    COMMAND sh -c "\"$0\" -k >>\"$1\" 2>&1; \"$0\" -w; exit 0" ${TQ_WINESERVER} ${log})
  set_tests_properties(wine_session_stop PROPERTIES
    FIXTURES_CLEANUP ${fixture}
    ENVIRONMENT "${TQ_TEST_ENVIRONMENT}")
endfunction()

# tq_add_gtest(<name> SOURCES ... [LIBS ...] [DEPENDS target...] [RESOURCE_LOCK lock...]
#              [UNLOCKED gtest-filter] [TIMEOUT s])
# UNLOCKED names the cases that need none of the locks; they run as a second
# test, <name>_unlocked, beside the locked ones, which shortens the chain of
# tests that must wait for each other.
function(tq_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT;UNLOCKED" "SOURCES;LIBS;DEPENDS;RESOURCE_LOCK" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE tq_test_support GTest::gtest_main ${T_LIBS} tqzep_build_options)
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  # Helper programs sit beside the test executable.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(tests ${name})
  set(locked_filter)
  if(T_UNLOCKED)
    set(locked_filter --gtest_filter=-${T_UNLOCKED})
    add_test(NAME ${name}_unlocked COMMAND ${name} --gtest_brief=0 --gtest_filter=${T_UNLOCKED})
    list(APPEND tests ${name}_unlocked)
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=0 ${locked_filter})
  set_tests_properties(${tests} PROPERTIES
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
  target_link_libraries(${name} PRIVATE tqzep_core tqzep_build_options)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()
