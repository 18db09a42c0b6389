# Cross-compile for 64-bit Windows with Debian's clang and lld, against the
# same mingw-w64 headers, runtime and libstdc++ as the g++ build; tests run
# under Wine as there. The second compiler's warnings and checks catch what
# g++ lets through.
include(${CMAKE_CURRENT_LIST_DIR}/TqWindowsTarget.cmake)

set(TQ_CLANG_TARGET x86_64-w64-windows-gnu)
# clang 14 rejects format(gnu_printf) and does not find the libstdc++ folders.
set(TQ_LLVM_VERSION 19 CACHE STRING "Major version of Debian's clang, lld and llvm packages")

set(CMAKE_C_COMPILER   clang-${TQ_LLVM_VERSION})
set(CMAKE_CXX_COMPILER clang++-${TQ_LLVM_VERSION})
set(CMAKE_C_COMPILER_TARGET   ${TQ_CLANG_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${TQ_CLANG_TARGET})
set(CMAKE_RC_COMPILER  ${TQ_MINGW_PREFIX}-windres)
# The post-link and install steps read objdump's and nm's output as binutils
# prints it; llvm-dlltool makes the short import libraries that lld delay-loads.
set(CMAKE_NM      ${TQ_MINGW_PREFIX}-nm)
set(CMAKE_OBJDUMP ${TQ_MINGW_PREFIX}-objdump)
set(CMAKE_OBJCOPY ${TQ_MINGW_PREFIX}-objcopy)
set(CMAKE_DLLTOOL llvm-dlltool-${TQ_LLVM_VERSION})
set(TQ_LINKER_IS_LLD ON) # cmake/TqDelayLoad.cmake
set(CMAKE_AR      llvm-ar-${TQ_LLVM_VERSION})
set(CMAKE_RANLIB  llvm-ranlib-${TQ_LLVM_VERSION})

# clang takes the ld.lld of its own version; libstdc++'s std::thread needs
# winpthreads, which g++-posix links by itself.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld -pthread")
endforeach()
