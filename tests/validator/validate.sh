#!/bin/bash
# Runs orbisyn validate: validate.sh ORBISYN PLUGIN STRICTNESS [--expect-failures]
# The editor checks run against a private Xvfb server where one can be
# started, else they are skipped. With --expect-failures the run only has to
# complete with its closing line: for plug-ins not written here, whose
# findings are printed for the record.
set -u
orbisyn=$1 plugin=$2 strictness=$3 expect=${4:-}
. "$(dirname "$0")/../x11/xvfb.sh"
editor=()
if command -v Xvfb >/dev/null 2>&1 && command -v xdpyinfo >/dev/null 2>&1; then
  start_xvfb
else
  editor=(--skip-editor)
fi
output=$("$orbisyn" --plugin "$plugin" validate --strictness "$strictness" --seed 7 "${editor[@]}" 2>&1)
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
