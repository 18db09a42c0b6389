#!/bin/sh
# tqzepctl watch drawn on a real console. Wine gives a program a console of
# its own only when its terminal is one, so the view runs under `script`,
# which makes a pseudo-terminal of a fixed size; Wine draws the console on it
# with terminal escapes, which are taken out again before the text is checked.
# Usage: check_watch_console.sh WINE BIN_FOLDER SANDBOX_FOLDER
set -eu
WINE=$1
BIN=$2
ROOT=$3

win() { printf 'Z:%s' "$1" | tr / '\\'; }
rm -rf "$ROOT"
trap 'rm -rf "$ROOT"' EXIT
mkdir -p "$ROOT/ProgramData" "$ROOT/Program Files"
PROFILE=$(win "$ROOT/ProgramData")
TOOL="$(win "$BIN")\\tqzepctl.exe"
# An area left by a stack that is gone: the state record says running (1).
"$WINE" "$BIN/tqzep-mkarea.exe" "$PROFILE" "$(win "$ROOT/Program Files")" >/dev/null

# Runs the tool on a console ROWS high and COLUMNS wide, its keyboard fed
# from standard input; its screen as text, then its exit status.
on_console() {
  rows=$1 columns=$2
  shift 2
  script -qec "stty rows $rows cols $columns; \"$WINE\" cmd /c \"set ALLUSERSPROFILE=$PROFILE&& $TOOL $*\"; echo status=\$?" \
    /dev/null | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' | tr -d '\r'
}

fail() {
  printf 'FAILED: %s\n--- screen:\n%s\n' "$1" "$2" >&2
  exit 1
}

expect() {
  case "$2" in
    *"$1"*) ;;
    *) fail "no \"$1\"" "$2" ;;
  esac
}

# Ten named records in a window of eight rows: the status line, five
# records, the count of the others and the hint line.
screen=$(on_console 8 120 watch 0 1 2 3 4 5 6 7 8 9 --count 2 --interval 50 </dev/null)
expect "stack: gone without stopping, function state: running (0x00000001), stop reason: none (0x00000000)" "$screen"
expect "4      4     42" "$screen"
expect "5 more records do not fit" "$screen"
expect "refresh 2 at " "$screen"
expect "; q or Ctrl+C ends the view" "$screen"
case "$screen" in
  *"5      4 "*) fail "record 5 shown in a window without room for it" "$screen" ;;
esac

# All records in a grid that cannot hold them: the status line stays.
screen=$(on_console 10 80 watch --count 1 </dev/null)
expect "stack: gone without stopping" "$screen"
expect "more records do not fit" "$screen"
expect "refresh 1 at " "$screen"
expect "status=0" "$screen"

# q ends a view that would otherwise go on, with status 0.
screen=$( (sleep 3; printf q; sleep 2) | on_console 8 120 watch 4 --interval 100)
expect "refresh 2 at " "$screen"
expect "status=0" "$screen"
echo "console view checked"
