#!/usr/bin/env bash
# Fails on any C or C++ source that the project's .clang-format would change.
# Usage: run-format.sh [--fix]   --fix formats the files in place instead.
# Debian's clang-format (install-deps.sh); its version decides the layout, so
# it is printed with the result.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash tools/scripts/install-deps.sh
mapfile -t sources < <(git ls-files -- '*.c' '*.cpp' '*.h')
clang-format --version
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${sources[@]}"
  exit 0
fi
unformatted=()
for file in "${sources[@]}"; do
  clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "Not formatted with .clang-format (run tools/scripts/run-format.sh --fix):"
  printf '  %s\n' "${unformatted[@]}"
  exit 1
fi
echo "${#sources[@]} sources formatted"
