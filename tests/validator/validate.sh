#!/bin/bash
# Runs orbisyn validate:
#   validate.sh [--wine WINE_SH PREFIX] ORBISYN PLUGIN STRICTNESS [--expect-failures]
# The editor checks run against a private Xvfb server where one can be
# started, else they are skipped. With --wine the program is orbisyn.exe,
# run in the wine prefix's session on that server. With --expect-failures
# the run only has to complete with its closing line: for plug-ins not
# written here, whose findings are printed for the record.
set -u
here=$(dirname "$0")
. "$here/../x11/xvfb.sh"
wine=()
if [[ ${1:-} == --wine ]]; then
  . "$here/../win32/wine_display.sh"
  wine=("$2" "$3")
  shift 3
fi
orbisyn=$1 plugin=$2 strictness=$3 expect=${4:-}
editor=()
if command -v Xvfb >/dev/null 2>&1 && command -v xdpyinfo >/dev/null 2>&1; then
  if ((${#wine[@]})); then
    start_wine_display "${wine[@]}"
  else
    start_xvfb
  fi
else
  editor=(--skip-editor)
  if ((${#wine[@]})); then
    echo "FAIL: the Windows validator's run needs Xvfb and xdpyinfo"
    exit 1
  fi
fi
run=("$orbisyn")
if ((${#wine[@]})); then
  run=(run_wine "$orbisyn")
fi
output=$("${run[@]}" --plugin "$plugin" validate --strictness "$strictness" --seed 7 "${editor[@]}" 2>&1)
status=$?
echo "$output"
summary=$(tail -n 1 <<<"$output")
if ! [[ $summary =~ ^[0-9]+\ passed,\ [0-9]+\ failed$ ]]; then
  echo "FAIL: the validator did not finish (exit code $status)"
  exit 1
fi
if [[ $expect == --expect-failures ]]; then
  exit 0
fi
exit "$status"
