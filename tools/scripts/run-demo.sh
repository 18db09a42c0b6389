#!/usr/bin/env bash
# Builds the project, prepares a demo installation under build/demo and shows
# the management tool tqzepctl under Wine as an operator uses it: a record read
# from the backing file while no stack runs; then, with the stack simulator
# tqzep-stack running there (it creates the status area and keeps its values
# changing), every status record, a few changing records, the function state
# (record 64) in hexadecimal, a few refreshes of the live view, a record as
# JSON, the metrics file a textfile collector reads, the revision and the
# configuration; last, the live view of the stopped stack.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD

WINE=/usr/lib/wine/wine64
export WINEPREFIX="$ROOT/build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
DEMO="$ROOT/build/demo"

winpath() { local p="Z:$1"; printf '%s' "${p//\//\\}"; }
PROFILE_WIN=$(winpath "$DEMO/ProgramData")
PROGRAMS_WIN=$(winpath "$DEMO/Program Files")
BIN_WIN=$(winpath "$ROOT/build/bin")

build() {
  bash tools/scripts/install-deps.sh
  cmake --preset default
  cmake --build --preset default
  [ -x "$WINE" ] || WINE=$(command -v wine64 || command -v wine)
}

wine_prefix() {
  [ -f "$WINEPREFIX/system.reg" ] && return
  echo "Creating the Wine prefix $WINEPREFIX"
  "$WINE" wineboot --init
}

# A Windows command with the demo installation's folders. Wine sets its own
# ALLUSERSPROFILE in each process it starts from Linux and derives a 64-bit
# process's ProgramFiles from ProgramW6432, so cmd sets them for the program.
in_demo_raw() {
  "$WINE" cmd /c "set ALLUSERSPROFILE=$PROFILE_WIN&& set ProgramFiles=$PROGRAMS_WIN&& set ProgramW6432=$PROGRAMS_WIN&& $*"
}
in_demo() { in_demo_raw "$@" | tr -d '\r'; }

prepare_demo() {
  rm -rf "$DEMO"
  mkdir -p "$DEMO"
  "$WINE" "$ROOT/build/bin/tqzep-mkarea.exe" "$PROFILE_WIN" "$PROGRAMS_WIN" | tr -d '\r'
}

tqzepctl() {
  printf '\n$ tqzepctl %s\n' "$*"
  in_demo "$BIN_WIN\\tqzepctl.exe" "$@"
}

STACK_PID=
start_stack() {
  local log="$DEMO/tqzep-stack.log"
  echo "Starting the stack simulator"
  # Unfiltered, so its lines reach the log as it writes them.
  in_demo_raw "$BIN_WIN\\tqzep-stack.exe" --interval 100 > "$log" 2>&1 &
  STACK_PID=$!
  trap stop_stack EXIT
  for _ in $(seq 1 300); do
    grep -q "status area ready" "$log" 2>/dev/null && { tr -d '\r' < "$log"; return; }
    kill -0 "$STACK_PID" 2>/dev/null || break
    sleep 0.1
  done
  tr -d '\r' < "$log"
  echo "The stack simulator did not create the status area" >&2
  exit 1
}

stop_stack() {
  [ -n "$STACK_PID" ] || return 0
  printf '\nStopping the stack simulator\n'
  in_demo "$BIN_WIN\\tqzep-stack.exe" --stop || true
  wait "$STACK_PID" || true
  STACK_PID=
  tr -d '\r' < "$DEMO/tqzep-stack.log" | tail -n 1
}

# Writes the metrics file as a scheduled task would for a textfile collector
# and shows its health gauges.
show_metrics() {
  local folder="$DEMO/textfile_inputs"
  mkdir -p "$folder"
  tqzepctl metrics --output "$(winpath "$folder/tqzep.prom")"
  grep -E '^tqzep_(read_success|read_error_code|function_state|stop_reason) ' "$folder/tqzep.prom"
}

# Reads a changing record a few times, a moment apart.
watch_record() {
  for _ in 1 2 3; do
    tqzepctl read "$@"
    sleep 0.5
  done
}

# The demo's steps, in order.
build
wine_prefix
prepare_demo
tqzepctl read 4
start_stack
tqzepctl dump
watch_record 4
watch_record 1 --size 8
tqzepctl watch 1 4 64 --interval 300 --count 3
tqzepctl read 64 --format hex
tqzepctl read 69 --format dump --size 128
tqzepctl read 4 --format dec,hex --json
show_metrics
tqzepctl revision
tqzepctl config get
stop_stack
tqzepctl watch 64 65 --count 1
