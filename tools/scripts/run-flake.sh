#!/usr/bin/env bash
# The process-heavy tests (the status area's, the logger's, tqzepctl's and the
# stack's liveness) run three times in a row under the default build while as
# many busy processes as there are cores compete with them: a test that
# depends on being scheduled in time fails here. Any failure fails the gate.
# Usage: run-flake.sh [ROUNDS]   (3 by default)
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=${1:-3}
tests='^(shm_tests|shm_tests_unlocked|logger_tests|logger_process_tests|tqzepctl_tests|tqzepctl_tests_unlocked|tqzepctl_stack_tests)$'

bash tools/scripts/install-deps.sh
cmake --preset default
cmake --build --preset default --parallel "$(nproc)"

busy=()
stop_load() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${busy[@]}"; do wait "$pid" 2>/dev/null || true; done
  busy=()
}
trap stop_load EXIT INT TERM
for _ in $(seq "$(nproc)"); do
  sh -c 'while :; do :; done' &
  busy+=($!)
done

# Round after round, each a ctest run of its own: a repeated run inside one
# ctest would also repeat the Wine session's start, which waits for the
# server that the one before left behind. The first failing round ends the gate.
start=$SECONDS
status=0
for round in $(seq "$rounds"); do
  echo "flake gate: round $round of $rounds"
  if ! ctest --preset default -R "$tests"; then
    status=1
    break
  fi
done
echo "flake gate: $rounds rounds beside $(nproc) busy processes in $((SECONDS - start)) s"
exit $status
