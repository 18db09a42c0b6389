#!/usr/bin/env bash
# Installs the cross toolchain, Wine, CMake, GoogleTest sources, promtool
# (which checks tqzepctl's metrics), clang with lld (which link a consumer
# the way Microsoft's linker does) and llvm-readobj (which reads the DLL's
# delay-import table), wixl and msitools (which make the MSI package and
# read its tables back), osslsigncode and openssl (which sign the binaries
# and the package, and make the tests' throwaway signing certificate),
# script, tmux and strace (which run tqzepctl on a terminal and count its
# console writes) when missing; spdlog and fmt headers,
# used only by the logger's bench as the peer it is measured against; and for
# the gates of .ci/run clang 19 with lld and llvm (the second compiler, the
# clang preset), its libFuzzer and sanitizer runtimes (tools/scripts/run-fuzz.sh)
# and clang-tidy (tools/scripts/run-tidy.sh); Debian's clang-format, whose
# layout the formatting gate holds every source to (tools/scripts/run-format.sh).
set -euo pipefail

need=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
[ -d /usr/share/mingw-w64/include ] || [ -d /usr/x86_64-w64-mingw32/include ] || need+=(mingw-w64-x86-64-dev)
[ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null || need+=(wine64)
command -v cmake >/dev/null || need+=(cmake)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
command -v promtool >/dev/null || need+=(prometheus)
command -v clang >/dev/null || need+=(clang)
command -v lld-link >/dev/null || need+=(lld)
command -v llvm-readobj >/dev/null || need+=(llvm)
command -v script >/dev/null || need+=(bsdutils)
command -v tmux >/dev/null || need+=(tmux)
command -v strace >/dev/null || need+=(strace)
command -v clang-format >/dev/null || need+=(clang-format)
command -v wixl >/dev/null || need+=(wixl)
command -v msiinfo >/dev/null || need+=(msitools)
command -v osslsigncode >/dev/null || need+=(osslsigncode)
command -v openssl >/dev/null || need+=(openssl)
[ -f /usr/include/spdlog/spdlog.h ] || need+=(libspdlog-dev)
[ -f /usr/include/fmt/format.h ] || need+=(libfmt-dev)
llvm=${TQ_LLVM_VERSION:-19}
command -v "clang-$llvm" >/dev/null || need+=("clang-$llvm")
command -v "ld.lld-$llvm" >/dev/null || need+=("lld-$llvm")
command -v "llvm-dlltool-$llvm" >/dev/null || need+=("llvm-$llvm")
command -v "clang-tidy-$llvm" >/dev/null || need+=("clang-tidy-$llvm")
compgen -G "/usr/lib/llvm-$llvm/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null ||
  need+=("libclang-rt-$llvm-dev")

if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
