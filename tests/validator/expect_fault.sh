#!/bin/bash
# Runs orbisyn validate at strictness 10 without the editor on a test plug-in
# and checks the outcome:
#   expect_fault.sh [--wine WINE_SH PREFIX] ORBISYN PLUGIN [PATTERN]
# With no pattern every check must pass; with one the run must fail and some
# FAIL line must match the extended regular expression. With --wine the
# program is orbisyn.exe, run in that wine prefix.
set -u
run=()
if [[ ${1:-} == --wine ]]; then
  run=(bash "$2" "$3")
  shift 3
fi
orbisyn=$1 plugin=$2 pattern=${3:-}
output=$("${run[@]}" "$orbisyn" --plugin "$plugin" validate --strictness 10 --skip-editor 2>&1)
status=$?
echo "$output"
if [[ -z $pattern ]]; then
  exit "$status"
fi
if [[ $status -eq 0 ]]; then
  echo "FAIL: the validator passed a plug-in with this fault"
  exit 1
fi
if ! grep -E "^FAIL .*$pattern" <<<"$output" >/dev/null; then
  echo "FAIL: no failure matches: $pattern"
  exit 1
fi
