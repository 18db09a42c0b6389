#!/usr/bin/env bash
# Builds the project, prepares a demo installation under build/demo and lets
# the management tool tqzepctl read it under Wine: every status record, the
# function state (record 64) in hexadecimal, the revision and the configuration.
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
in_demo() {
  "$WINE" cmd /c "set ALLUSERSPROFILE=$PROFILE_WIN&& set ProgramFiles=$PROGRAMS_WIN&& set ProgramW6432=$PROGRAMS_WIN&& $*" \
    | tr -d '\r'
}

prepare_demo() {
  rm -rf "$DEMO"
  mkdir -p "$DEMO"
  "$WINE" "$ROOT/build/bin/tqzep-mkarea.exe" "$PROFILE_WIN" "$PROGRAMS_WIN" | tr -d '\r'
}

tqzepctl() {
  printf '\n$ tqzepctl %s\n' "$*"
  in_demo "$BIN_WIN\\tqzepctl.exe" "$@"
}

# The demo's steps, in order; add a step (for example a process that keeps the
# area's values changing) by adding a function and a line here.
build
wine_prefix
prepare_demo
tqzepctl dump
tqzepctl read 64 --format hex
tqzepctl revision
tqzepctl config get
