#!/usr/bin/env bash
# Static analysis: clang-tidy with the checks of .clang-tidy (the clang static
# analyzer's among them) over every product source in the compile database of
# the clang build (configured here, not built), so new product files are
# covered without a list. The tests, benchmarks and fuzz harnesses are not
# analysed. Fails on any finding.
# Usage: run-tidy.sh [FILE-REGEX]   (default: every product source)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
llvm=${TQ_LLVM_VERSION:-19}

bash tools/scripts/install-deps.sh
cmake --preset clang -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
# The one generated header the sources include: the events' ids.
cmake --build build-clang --target tqzep_event_messages >/dev/null

# Every translation unit of the database below the worktree, except the
# folders that are no product code (and the build trees).
mapfile -t files < <(
  sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' build-clang/compile_commands.json | sort -u |
    grep "^$root/" | grep -Ev "^$root/(tests|bench|fuzz|build[^/]*)/" | grep -E -- "${1:-.}" || true)
echo "clang-tidy-$llvm over ${#files[@]} product sources"
# The out-of-bounds checker is an alpha one in clang 19; later versions ship
# it as security.ArrayBound.
status=0
printf '%s\n' "${files[@]}" |
  xargs -P "$(nproc)" -n 4 "clang-tidy-$llvm" -p build-clang --quiet \
    --allow-enabling-analyzer-alpha-checkers \
    --checks=-clang-analyzer-alpha.*,clang-analyzer-alpha.security.ArrayBoundV2 >build-clang/tidy.log 2>&1 || status=$?
grep -E ': (warning|error): ' build-clang/tidy.log | sort -u >build-clang/tidy-findings.txt || true
if [ -s build-clang/tidy-findings.txt ]; then
  cat build-clang/tidy-findings.txt
  echo "clang-tidy: $(wc -l <build-clang/tidy-findings.txt) findings (full output: build-clang/tidy.log)" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  tail -n 20 build-clang/tidy.log
  echo "clang-tidy failed (status $status) without a finding" >&2
  exit 1
fi
echo "clang-tidy: no findings"
