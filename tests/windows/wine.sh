#!/usr/bin/env bash
# Runs Windows programs under wine in a prefix of the build's own, headless:
#   wine.sh PREFIX PROGRAM.exe ARGS...   runs the program, passing its exit code on
#   wine.sh PREFIX --start               makes the prefix if needed, keeps its server running
#   wine.sh PREFIX --stop                stops the prefix's server
# ORBISYN_WINE_DISPLAY, when set, is the X display the programs may use.
set -euo pipefail
prefix=$1
shift
mkdir -p "$prefix"
export WINEPREFIX
WINEPREFIX=$(cd "$prefix" && pwd)
export WINEARCH=win64 WINEDEBUG=-all
# Wine turns names between Windows' Unicode and the bytes of the Unix file
# system, and the command line too, by the locale's character set: without
# UTF-8 (no LANG, as in a bare shell) "Müller" cannot reach the disk intact.
if [[ "$(locale charmap 2>/dev/null)" != "UTF-8" ]]; then
  export LC_ALL=C.UTF-8
fi
# No downloads of .NET or HTML engines, no desktop menu entries.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe="
if [[ -n "${ORBISYN_WINE_DISPLAY:-}" ]]; then
  export DISPLAY=$ORBISYN_WINE_DISPLAY
else
  unset DISPLAY
fi

case "${1:-}" in
--start)
  # The server and wine's own background programs outlive this script: they
  # get none of its output streams, which the test driver waits to see closed.
  log="$WINEPREFIX.log"
  {
    [[ -f "$WINEPREFIX/system.reg" ]] || wineboot --init
    # A server that outlives each program saves starting one for every test.
    # The one a program starts on its own (wineboot's) leaves a moment after
    # the last program ends, and a program starting just then fails ("wine
    # client error: recvmsg: Connection reset by peer"); while it runs no
    # persistent one can start, so it is let go first. One still running
    # after that is an earlier session's persistent server, and serves.
    if ! wineserver --persistent; then
      timeout 20 wineserver --wait && wineserver --persistent
    fi
    wine cmd /c exit 0 # the first program of a session is the slow one
  } </dev/null >"$log" 2>&1 || { cat "$log" >&2; echo "wine.sh: cannot start wine in $WINEPREFIX" >&2; exit 1; }
  ;;
--stop)
  # Gone before this returns, so that the next session cannot meet it dying.
  wineserver --kill || true
  wineserver --wait || true
  ;;
*)
  exec wine "$@"
  ;;
esac
