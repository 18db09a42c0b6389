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

# One harness per core at a time; each writes its own log.
fuzz() {
  local name=$1 work=build-fuzz/work/$1 artifacts=build-fuzz/artifacts/$1
  mkdir -p "$work" "$artifacts"
  # New inputs go to the work folder; the corpus in the repository stays as it is.
  "build-fuzz/${name}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$work" "fuzz/corpus/$name" >"build-fuzz/$name.log" 2>&1
}
mapfile -t harnesses < <(cd build-fuzz && ls -- *_fuzz | sed 's/_fuzz$//')
declare -A job
for name in "${harnesses[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
  echo "fuzzing $name for ${seconds} s"
  fuzz "$name" &
  job[$name]=$!
done
failed=0
for name in "${harnesses[@]}"; do
  if wait "${job[$name]}"; then
    echo "$name: $(grep -E '^stat::number_of_executed_units' "build-fuzz/$name.log" | sed 's/.*: //') runs, no failure"
  else
    tail -n 60 "build-fuzz/$name.log"
    echo "fuzzing $name failed; the input is in build-fuzz/artifacts/$name (keep it in fuzz/corpus/$name)" >&2
    failed=1
  fi
done
exit $failed
