#!/usr/bin/env bash
# Sets up what is missing, builds everything and runs every test under Wine.
# Usage: run-tests.sh [PRESET]   default (g++, build/) or clang (clang and
# lld, warnings as errors, undefined behaviour trapped, build-clang/)
set -euo pipefail
cd "$(dirname "$0")/../.."
preset=${1:-default}

bash tools/scripts/install-deps.sh
cmake --preset "$preset"
cmake --build --preset "$preset" --parallel "$(nproc)"
ctest --preset "$preset"
