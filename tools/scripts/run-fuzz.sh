#!/usr/bin/env bash
# Builds the fuzz harnesses natively (fuzz/, clang's libFuzzer with
# AddressSanitizer), replays every input of their corpora once (the inputs
# that ever failed stay there as regression cases), then fuzzes each harness
# for a bounded time. An input that fails is left under build-fuzz/artifacts/.
# Usage: run-fuzz.sh [SECONDS per harness, default 30]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-30}
llvm=${TQ_LLVM_VERSION:-19}

bash tools/scripts/install-deps.sh
cmake -S fuzz -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="clang++-$llvm" >/dev/null
cmake --build build-fuzz --parallel "$(nproc)"
ctest --test-dir build-fuzz --output-on-failure

mapfile -t harnesses < <(cd build-fuzz && ls -- *_fuzz)
for harness in "${harnesses[@]}"; do
  name=${harness%_fuzz}
  work=build-fuzz/work/$name artifacts=build-fuzz/artifacts/$name
  mkdir -p "$work" "$artifacts"
  echo "fuzzing $name for ${seconds} s"
  # New inputs go to the work folder; the seeds in the repository stay as they are.
  if ! "build-fuzz/$harness" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$work" "fuzz/corpus/$name" >"build-fuzz/$name.log" 2>&1; then
    tail -n 60 "build-fuzz/$name.log"
    echo "fuzzing $name failed; the input is in $artifacts (keep it in fuzz/corpus/$name)" >&2
    exit 1
  fi
  grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "build-fuzz/$name.log" | tail -n 2
done
