#!/bin/sh
# tqzepctl on a real console. Wine gives a program a console of its own only
# when its terminal is one, so the tool runs under `script`, which makes a
# pseudo-terminal of a fixed size; Wine draws the console on it with terminal
# escapes, which are taken out again before the text is checked. Where the
# position on the screen matters, the tool runs in a tmux window of its own
# (a server on a socket of this script's), whose screen tmux gives back.
# Usage: check_watch_console.sh WINE BIN_FOLDER SANDBOX_FOLDER
set -eu
WINE=$1
BIN=$2
ROOT=$3

win() { printf 'Z:%s' "$1" | tr / '\\'; }
TMUX_SOCKET="tqzep-console-$$"
rm -rf "$ROOT"
trap 'tmux -L "$TMUX_SOCKET" kill-server 2>/dev/null || true; rm -rf "$ROOT"' EXIT
mkdir -p "$ROOT/ProgramData" "$ROOT/Program Files" "$ROOT/Empty"
PROFILE=$(win "$ROOT/ProgramData")
EMPTY_PROFILE=$(win "$ROOT/Empty")
TOOL="$(win "$BIN")\\tqzepctl.exe"
# An area left by a stack that is gone: the state record says running (1).
"$WINE" "$BIN/tqzep-mkarea.exe" "$PROFILE" "$(win "$ROOT/Program Files")" >/dev/null

# The command line that runs the tool with a profile: PROFILE ARGUMENTS...
tool_command() {
  profile=$1
  shift
  printf '"%s" cmd /c "set ALLUSERSPROFILE=%s&& %s %s"' "$WINE" "$profile" "$TOOL" "$*"
}

# Runs the tool on a console ROWS high and COLUMNS wide, its keyboard fed
# from standard input; its screen as text, then its exit status.
on_console() {
  rows=$1 columns=$2
  shift 2
  script -qec "stty rows $rows cols $columns; $(tool_command "$PROFILE" "$@"); echo status=\$?" \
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

# Ten named records in a window of ten rows: the status line, the column
# header, five records, the count of the others, the hint line and the last
# row, left free for the cursor.
screen=$(on_console 10 120 watch 0 1 2 3 4 5 6 7 8 9 --count 2 --interval 50 </dev/null)
expect "stack: gone without stopping, function state: running (0x00000001), stop reason: none (0x00000000)" "$screen"
expect "record size  value" "$screen"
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

# Small consoles: the stack line, as many records as fit and the count of the
# others always show, and nothing of the status line is cut ("~"); a count
# that is wider than the window is wrapped, not cut.
screen=$(on_console 5 40 watch 0 1 2 3 4 5 6 7 8 9 --count 1 </dev/null)
expect "stack: gone without stopping" "$screen"
expect "0      4     1" "$screen"
expect "9 more records do not fit" "$screen"
case "$screen" in *"~"*) fail "a line is cut at 40 columns" "$screen" ;; esac
for size in "5 40" "8 20"; do
  screen=$(on_console $size watch --count 1 </dev/null)
  flat=$(printf '%s' "$screen" | tr -d ' \n')
  case "$flat" in *"stack:gonewithoutstopping"*) ;; *) fail "$size: no stack line" "$screen" ;; esac
  case "$flat" in *"morerecordsdonotfit"*) ;; *) fail "$size: no count of the others" "$screen" ;; esac
  case "$screen" in *"  1 256"*) ;; *) fail "$size: no record shown" "$screen" ;; esac
  case "$screen" in *"stack:"*"~"*"records do"*) fail "$size: the status line is cut" "$screen" ;; esac
done
screen=$(on_console 8 20 watch 0 1 2 3 4 5 6 7 8 9 --count 1 </dev/null)
expect "0      4     1" "$screen"
case "$screen" in *"~"*) fail "a line is cut at 20 columns" "$screen" ;; esac

# A running stack's status line at 60 columns: wrapped between words, so its
# start time stays whole on one row.
mkdir -p "$ROOT/Live"
LIVE_PROFILE=$(win "$ROOT/Live")
STOP_EVENT="Local\\tqzep-console-check-$$"
STACK="$(win "$BIN")\\tqzep-stack.exe"
"$WINE" cmd /c "set ALLUSERSPROFILE=$LIVE_PROFILE&& $STACK --interval 100 --stop-event $STOP_EVENT" \
  >"$ROOT/stack.out" 2>&1 &
i=0
until sh -c "$(tool_command "$LIVE_PROFILE" status)" >/dev/null 2>&1; do
  i=$((i + 1))
  [ $i -lt 100 ] || fail "the simulator did not start" "$(cat "$ROOT/stack.out")"
  sleep 0.2
done
screen=$(script -qec "stty rows 12 cols 60; $(tool_command "$LIVE_PROFILE" watch 4 --count 1)" \
  /dev/null </dev/null | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' | tr -d '\r')
"$WINE" cmd /c "set ALLUSERSPROFILE=$LIVE_PROFILE&& $STACK --stop --stop-event $STOP_EVENT" >/dev/null
wait
expect "stack: running (process " "$screen"
printf '%s\n' "$screen" |
  grep -Eq 'started [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}[+-][0-9]{2}:[0-9]{2}\)' ||
  printf '%s\n' "$screen" |
  grep -Eq '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}[+-][0-9]{2}:[0-9]{2}\)' ||
  fail "the start time is broken at 60 columns" "$screen"

# q ends a view that would otherwise go on, with status 0.
screen=$( (sleep 3; printf q; sleep 2) | on_console 8 120 watch 4 --interval 100)
expect "refresh 2 at " "$screen"
expect "status=0" "$screen"

# Output reaches the console a line at a time or more, not a character at a
# time: the console host's writes to the terminal (each carries its escapes)
# are counted with strace, and are at most one a line.
for command in --help dump; do
  lines=$(sh -c "$(tool_command "$PROFILE" "$command")" 2>&1 | wc -l)
  script -qec "stty rows 50 cols 160; strace -f -qq -e trace=write -o \"$ROOT/trace\" $(tool_command "$PROFILE" "$command")" \
    /dev/null >/dev/null
  writes=$(grep -F 'write(' "$ROOT/trace" | grep -cF '\33[' || true)
  [ "$writes" -le "$lines" ] ||
    fail "$command: $writes console writes for $lines lines" "$(head -c 2000 "$ROOT/trace")"
done

# In a tmux window with the shell's lines above the cursor: every refresh is
# drawn from the top of the window, the shell's lines are gone, and no stale
# line of an earlier refresh is left; the view ends with the cursor below it.
# Run in a window of 60 columns with no status area, whose long status line
# is wrapped, not cut: none of it is hidden.
# Prints the screen once the command has ended: ROWS COLUMNS PROFILE ARGUMENTS...
in_tmux() {
  rows=$1 columns=$2 profile=$3
  shift 3
  printf '%s; echo status=$?; sleep 60\n' "$(tool_command "$profile" "$@")" >"$ROOT/view.sh"
  tmux -L "$TMUX_SOCKET" new-session -d -x "$columns" -y "$rows" \
    "printf 'shell line 1\nshell line 2\nshell line 3\n'; sh \"$ROOT/view.sh\""
  i=0
  while [ $i -lt 150 ]; do
    shown=$(tmux -L "$TMUX_SOCKET" capture-pane -p)
    case "$shown" in *status=*) break ;; esac
    sleep 0.2
    i=$((i + 1))
  done
  tmux -L "$TMUX_SOCKET" kill-server
  printf '%s\n' "$shown"
}
screen=$(in_tmux 12 100 "$PROFILE" watch 4 --count 3 --interval 300)
case "$(printf '%s\n' "$screen" | head -1)" in
  "stack: gone without stopping"*) ;;
  *) fail "the last refresh is not drawn from the window's top" "$screen" ;;
esac
case "$screen" in *"shell line"*) fail "the shell's lines are left beside the view" "$screen" ;; esac
[ "$(printf '%s\n' "$screen" | grep -c 'q or Ctrl+C ends the view')" -eq 1 ] ||
  fail "a stale line of an earlier refresh is left" "$screen"
expect "refresh 3 at " "$screen"
expect "record size  value" "$screen"
[ "$(printf '%s\n' "$screen" | grep -n 'status=0' | cut -d: -f1)" -gt 3 ] ||
  fail "the shell goes on inside the view" "$screen"

screen=$(in_tmux 10 60 "$EMPTY_PROFILE" watch 4 --count 1)
flat=$(printf '%s' "$screen" | tr -d ' \n')
case "$flat" in
  *"(isthestackrunning?);error0x00000003(pathnotfound)atstep1;tryingagainevery1000ms"*) ;;
  *) fail "the status line is cut where it fits the window's rows" "$screen" ;;
esac
# The window grows while the view runs (Wine's console keeps the size the
# terminal had when it started, see docs/tqzepctl.md): the window's rows hold
# one whole refresh from the top, the last one.
tmux_session() {
  rows=$1 columns=$2
  shift 2
  printf 'trap "" INT; %s; echo status=$?; sleep 60\n' "$(tool_command "$PROFILE" "$@")" >"$ROOT/view.sh"
  tmux -L "$TMUX_SOCKET" new-session -d -x "$columns" -y "$rows" \
    "printf 'shell line 1\nshell line 2\nshell line 3\n'; sh \"$ROOT/view.sh\""
}
wait_for_screen() {
  i=0
  while [ $i -lt 150 ]; do
    shown=$(tmux -L "$TMUX_SOCKET" capture-pane -p)
    case "$shown" in *"$1"*) break ;; esac
    sleep 0.2
    i=$((i + 1))
  done
  printf '%s\n' "$shown"
}
tmux_session 8 60 watch 0 1 2 3 4 5 6 7 8 9 --interval 200 --count 40
wait_for_screen "refresh 3 at " >/dev/null
tmux -L "$TMUX_SOCKET" resize-window -x 100 -y 16
wait_for_screen "refresh 12 at " >/dev/null
screen=$(wait_for_screen "status=")
tmux -L "$TMUX_SOCKET" kill-server
top=$(printf '%s\n' "$screen" | head -8)
case "$(printf '%s\n' "$top" | head -1)" in
  "stack: gone without stopping"*) ;;
  *) fail "after a resize the refresh is not drawn from the window's top" "$screen" ;;
esac
[ "$(printf '%s\n' "$top" | grep -c 'q or Ctrl+C')" -le 1 ] ||
  fail "after a resize a stale line of an earlier refresh is left in the window" "$screen"
expect "refresh 40 at " "$top"
expect "more records do not fit" "$top"
expect "status=0" "$screen"

# Ctrl+C ends the view with the last refresh left whole and the rest of the
# window blank: what the shell writes next stands on a row of its own.
tmux_session 14 60 watch 0 1 2 3 4 5 6 7 8 9 --interval 200
wait_for_screen "refresh 3 at " >/dev/null
tmux -L "$TMUX_SOCKET" send-keys C-c
screen=$(wait_for_screen "status=")
tmux -L "$TMUX_SOCKET" kill-server
printf '%s\n' "$screen" | grep -qx 'status=[0-9]*' ||
  fail "after Ctrl+C the shell's line is written over stale text" "$screen"
[ "$(printf '%s\n' "$screen" | grep -c 'q or Ctrl+C')" -eq 1 ] ||
  fail "after Ctrl+C a stale line of an earlier refresh is left" "$screen"
echo "console view checked"
