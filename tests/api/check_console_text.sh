#!/bin/sh
# The tools' text on a real console: each of the three writes a path or a
# text with letters beyond ASCII as those letters, whatever the console's
# code page. Wine gives a program a console only when its terminal is one, so
# the tools run under `script` (see check_watch_console.sh); Wine draws the
# console in the terminal's encoding, UTF-8 here.
# Usage: check_console_text.sh WINE BIN_FOLDER SANDBOX_FOLDER
set -eu
WINE=$1
BIN=$2
ROOT=$3
export LC_ALL=C.UTF-8

win() { printf 'Z:%s' "$1" | tr / '\\'; }
rm -rf "$ROOT"
trap 'rm -rf "$ROOT"' EXIT
mkdir -p "$ROOT/profil-é中" "$ROOT/programmes-é"
PROFILE=$(win "$ROOT/profil-é中")
PROGRAMS=$(win "$ROOT/programmes-é")
TOOLS=$(win "$BIN")

# The screen of a command run in cmd on a console, as text, then its status.
on_console() {
  script -qec "stty rows 40 cols 250; \"$WINE\" cmd /c \"set ALLUSERSPROFILE=$PROFILE&& set ProgramW6432=$PROGRAMS&& $1\"; echo status=\$?" \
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

screen=$(on_console "$TOOLS\\tqzep-stack.exe --install-files")
expect "product folders ready below $PROFILE
" "$screen"
expect "status=0" "$screen"

screen=$(on_console "$TOOLS\\tqzep-mkarea.exe $PROFILE $PROGRAMS")
expect "wrote $PROFILE\\Tessaly\\IA\\Quilon\\platform\\LumoIPSoftStack\\LumoIPMng\\Config\\TqzepCore.cfg" "$screen"
expect "status=0" "$screen"

# tqzepctl's texts are in the ANSI code page (1252 here): its byte E9 is é.
printf 'R\351v 2T2024\n' >"$ROOT/programmes-é/Tessaly/IA/Quilon/platform/LumoIPSoftStack/Common/Install/Revision.txt"
screen=$(on_console "$TOOLS\\tqzepctl.exe revision")
expect "Rév 2
" "$screen"
expect "status=0" "$screen"
echo "console text checked"
