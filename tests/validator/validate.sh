#!/bin/bash
# Runs orbisyn validate:
#   validate.sh [--wine WINE_SH PREFIX] ORBISYN PLUGIN STRICTNESS [--expect-findings | --every-level]
# The editor checks run against a private Xvfb server where one can be
# started, else they are skipped. With --wine the program is orbisyn.exe,
# run in the wine prefix's session on that server. Without a mode the run
# must end with no fault and no warning. With --expect-findings it only has
# to complete with its closing line: for plug-ins not written here, whose
# findings are printed for the record. With --every-level each strictness
# from 1 to STRICTNESS is run, each with a seed of its own, with the editor
# and without it, and each must end with no fault and no warning.
set -u
here=$(dirname "$0")
. "$here/../x11/xvfb.sh"
wine=()
if [[ ${1:-} == --wine ]]; then
  . "$here/../win32/wine_display.sh"
  wine=("$2" "$3")
  shift 3
fi
orbisyn=$1 plugin=$2 strictness=$3 mode=${4:-}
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

closing='^[0-9]+ passed, [0-9]+ warned, [0-9]+ failed, [0-9]+ not applicable$'
# validate LEVEL SEED OPTION...: one run, its report printed; fails unless it
# came to its closing line and, outside --expect-findings, with exit code 0
# although warnings count as faults.
validate()
{
  local level=$1 seed=$2
  shift 2
  local strict=(--warnings-as-faults)
  [[ $mode == --expect-findings ]] && strict=()
  local output status
  output=$("${run[@]}" --plugin "$plugin" validate --strictness "$level" --seed "$seed" "${strict[@]}" "$@")
  status=$?
  echo "$output"
  if ! tail -n 1 <<<"$output" | grep -qE "$closing"; then
    echo "FAIL: the validator did not finish (exit code $status)"
    return 1
  fi
  [[ $mode == --expect-findings ]] || return "$status"
}

if [[ $mode == --every-level ]]; then
  failed=0
  for ((level = 1; level <= strictness; ++level)); do
    validate "$level" $((level * 13 + 1)) "${editor[@]}" || failed=1
    if ((${#editor[@]} == 0)); then
      validate "$level" $((level * 17 + 5)) --skip-editor || failed=1
    fi
  done
  exit $failed
fi
validate "$strictness" 7 "${editor[@]}"
