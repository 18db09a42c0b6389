#!/bin/sh
# tqzepctl's output on a console against the same output in a pipe. Wine
# gives a program a console only when its terminal is one, so the console
# runs under `script` (a pseudo-terminal); Wine's console host then writes
# each console update to the terminal with its own escapes, and strace
# counts those writes. Prints, for --help and dump: the console writes, the
# lines, and the median time on the terminal against the median in a pipe.
# Not run by the tests.
# Usage: sh bench/console_bench.sh [BUILD_FOLDER] [RUNS]
set -eu
BUILD=$(cd "${1:-build}" && pwd)
RUNS=${2:-7}
WINE=/usr/lib/wine/wine64
export WINEPREFIX="$BUILD/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
ROOT=$(mktemp -d "$BUILD/console-bench.XXXXXX")
trap 'rm -rf "$ROOT"' EXIT
win() { printf 'Z:%s' "$1" | tr / '\\'; }
mkdir -p "$ROOT/ProgramData" "$ROOT/Program Files"
PROFILE=$(win "$ROOT/ProgramData")
TOOL="$(win "$BUILD/bin")\\tqzepctl.exe"
"$WINE" "$BUILD/bin/tqzep-mkarea.exe" "$PROFILE" "$(win "$ROOT/Program Files")" >/dev/null
run="\"$WINE\" cmd /c \"set ALLUSERSPROFILE=$PROFILE&& $TOOL"

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Milliseconds of one run on the terminal (under script) or into a pipe.
on_terminal() {
  start=$(now)
  script -qec "stty rows 50 cols 160; $run $*\"" /dev/null >/dev/null
  echo $(( ($(now) - start) / 1000000 ))
}
in_pipe() {
  start=$(now)
  sh -c "$run $*\"" 2>/dev/null | cat >/dev/null
  echo $(( ($(now) - start) / 1000000 ))
}
# The console host's writes to the terminal for one run: the writes that
# carry its escapes.
console_writes() {
  script -qec "stty rows 50 cols 160; strace -f -qq -e trace=write -o \"$ROOT/trace\" $run $*\"" \
    /dev/null >/dev/null
  grep -F 'write(' "$ROOT/trace" | grep -cF '\33['
}

printf '%-8s %8s %6s %12s %10s %6s\n' command writes lines terminal_ms pipe_ms ratio
for command in --help dump; do
  lines=$(sh -c "$run $command\"" 2>&1 | wc -l)
  writes=$(console_writes "$command")
  i=0; : >"$ROOT/t"; : >"$ROOT/p"
  while [ $i -lt "$RUNS" ]; do
    on_terminal "$command" >>"$ROOT/t"
    in_pipe "$command" >>"$ROOT/p"
    i=$((i + 1))
  done
  t=$(median <"$ROOT/t"); p=$(median <"$ROOT/p")
  printf '%-8s %8s %6s %12s %10s %6s\n' "$command" "$writes" "$lines" "$t" "$p" \
    "$(awk -v t="$t" -v p="$p" 'BEGIN { printf "%.2f", t / p }')"
done
