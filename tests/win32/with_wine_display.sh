#!/bin/bash
# Runs one Windows program under wine on a private Xvfb server:
#   with_wine_display.sh WINE_SH PREFIX PROGRAM [ARGS...]
set -u
here=$(dirname "$0")
. "$here/../x11/xvfb.sh"
. "$here/wine_display.sh"
skip_without_xvfb
start_wine_display "$1" "$2"
shift 2
run_wine "$@"
status=$?
exit $status
