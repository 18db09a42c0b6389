# Cross-compile for 64-bit Windows with Debian's posix-thread mingw-w64 g++;
# tests run under Wine through the crosscompiling emulator.
include(${CMAKE_CURRENT_LIST_DIR}/TqWindowsTarget.cmake)

set(CMAKE_C_COMPILER   ${TQ_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TQ_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER  ${TQ_MINGW_PREFIX}-windres)
