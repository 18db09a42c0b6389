#!/usr/bin/env bash
# The second compiler: builds everything with clang and lld (preset clang:
# warnings as errors, undefined behaviour trapped at run time) and runs every
# test under Wine, in build-clang/.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash tools/scripts/install-deps.sh
cmake --preset clang
cmake --build --preset clang --parallel "$(nproc)"
ctest --preset clang
