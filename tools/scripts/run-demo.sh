#!/usr/bin/env bash
# Builds the project, prepares a demo installation under build/demo and shows
# the management tool tqzepctl under Wine as an operator uses it: the product
# files written by the stack simulator's --install-files and the status before
# any stack runs; then, with the simulator tqzep-stack running there (it
# creates the status area and keeps its values changing), the status, every
# record, a few changing records, a few refreshes of the live view, a record
# as JSON, the metrics file a textfile collector reads, the revision and the
# configuration; then the stopped stack; last, a stack whose process ends
# without stopping, as a crash would end it.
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
  mkdir -p "$DEMO/ProgramData" "$DEMO/Program Files"
}

# Each command as an operator types it; a failing one (status 1 while no
# stack runs) is part of the demo, so its status is shown, not fatal.
tqzepctl() {
  printf '\n$ tqzepctl %s\n' "$*"
  local status=0
  in_demo "$BIN_WIN\\tqzepctl.exe" "$@" || status=$?
  [ "$status" -eq 0 ] || echo "(exit status $status)"
}

tqzep_stack() {
  printf '\n$ tqzep-stack %s\n' "$*"
  in_demo "$BIN_WIN\\tqzep-stack.exe" "$@"
}

STACK_PID=
STACK_WINPID=
start_stack() {
  local log="$DEMO/tqzep-stack.log"
  printf '\nStarting the stack simulator\n'
  # Unfiltered, so its lines reach the log as it writes them.
  in_demo_raw "$BIN_WIN\\tqzep-stack.exe" --interval 100 > "$log" 2>&1 &
  STACK_PID=$!
  trap stop_stack EXIT
  for _ in $(seq 1 300); do
    if grep -q "status area ready" "$log" 2>/dev/null; then
      tr -d '\r' < "$log"
      STACK_WINPID=$(tr -d '\r' < "$log" | sed -n 's/.*(process \([0-9]*\)).*/\1/p')
      return
    fi
    kill -0 "$STACK_PID" 2>/dev/null || break
    sleep 0.1
  done
  tr -d '\r' < "$log"
  echo "The stack simulator did not create the status area" >&2
  exit 1
}

stop_stack() {
  [ -n "$STACK_PID" ] || return 0
  tqzep_stack --stop || true
  wait "$STACK_PID" || true
  STACK_PID=
  printf '(the simulator'"'"'s own last line: %s)\n' "$(tr -d '\r' < "$DEMO/tqzep-stack.log" | tail -n 1)"
}

# Ends the simulator's process at once, without its stop: the state record
# still says running, but the stack's process is gone, and tools see it gone.
crash_stack() {
  printf '\nEnding the simulator'"'"'s process %s without a stop\n' "$STACK_WINPID"
  in_demo taskkill /F /PID "$STACK_WINPID" > /dev/null || true
  wait "$STACK_PID" || true
  STACK_PID=
}

# Writes the metrics file as a scheduled task would for a textfile collector
# and shows its health gauges.
show_metrics() {
  local folder="$DEMO/textfile_inputs"
  mkdir -p "$folder"
  tqzepctl metrics --output "$(winpath "$folder/tqzep.prom")"
  grep -E '^tqzep_(stack_up|read_success|read_error_code|function_state|stop_reason) ' \
    "$folder/tqzep.prom"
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
tqzep_stack --install-files
tqzepctl status
start_stack
tqzepctl status
tqzepctl dump
watch_record 4
watch_record 1 --size 8
tqzepctl watch 1 4 64 --interval 300 --count 3
tqzepctl read 64 --format dec,hex
tqzepctl read 69 --format dump
tqzepctl read 4 --format dec,hex --json
show_metrics
tqzepctl revision
tqzepctl config set 2 20
tqzepctl config get
stop_stack
tqzepctl status
tqzepctl watch 64 65 --count 1
tqzepctl read 4
start_stack
crash_stack
tqzepctl status
show_metrics
