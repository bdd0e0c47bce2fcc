#!/bin/bash
# Runs orbisyn validate on a test plug-in and checks what it reports:
#   expect_verdicts.sh [--wine WINE_SH PREFIX] [--display] ORBISYN PLUGIN [OPTION ...] -- EXPECTATION ...
# The run is at strictness 10, without the editor unless --display is given:
# then the editor checks run on a private Xvfb server (with --wine, in the
# session of that prefix on it). OPTIONs are added to validate's own. Each
# EXPECTATION is one of
#   exit=N      the exit code
#   line=ERE    some line on stdout matches the extended regular expression
#   once=ERE    exactly one line on stdout matches
#   none=ERE    no line on stdout matches
#   stderr=ERE  some line on stderr matches
#   clean       every line on stdout is one of the validator's own
set -u
here=$(dirname "$0")
wine=() display=
while [[ ${1:-} == --* ]]; do
  case $1 in
  --wine) wine=("$2" "$3"); shift 3 ;;
  --display) display=1; shift ;;
  *) echo "expect_verdicts.sh: unknown option $1"; exit 2 ;;
  esac
done
orbisyn=$1 plugin=$2
shift 2
options=()
while (($#)) && [[ $1 != -- ]]; do
  options+=("$1")
  shift
done
shift

run=("$orbisyn")
if [[ -n $display ]]; then
  . "$here/../x11/xvfb.sh"
  skip_without_xvfb
  if ((${#wine[@]})); then
    . "$here/../win32/wine_display.sh"
    start_wine_display "${wine[@]}"
    run=(run_wine "$orbisyn")
  else
    start_xvfb
  fi
else
  options+=(--skip-editor)
  if ((${#wine[@]})); then
    run=(bash "${wine[0]}" "${wine[1]}" "$orbisyn")
  fi
fi

errors=$(mktemp)
# Also stops the display the run was given: starting it set a trap of its
# own, which this one replaces.
finish()
{
  rm -f "$errors"
  if [[ -n $display ]]; then
    if ((${#wine[@]})); then stop_wine_display; else stop_xvfb; fi
  fi
}
trap finish EXIT
output=$("${run[@]}" --plugin "$plugin" validate --strictness 10 "${options[@]}" 2>"$errors")
status=$?
echo "$output"
echo "--- stderr:"
cat "$errors"
echo "--- exit code $status"

failed=0
complain()
{
  echo "EXPECTED: $1"
  failed=1
}
count()
{
  grep -cE -- "$1" <<<"$output"
}
for expectation in "$@"; do
  kind=${expectation%%=*} pattern=${expectation#*=}
  case $kind in
  exit) [[ $status -eq $pattern ]] || complain "exit code $pattern" ;;
  line) (($(count "$pattern") > 0)) || complain "a line matching: $pattern" ;;
  once) (($(count "$pattern") == 1)) || complain "exactly one line matching: $pattern" ;;
  none) (($(count "$pattern") == 0)) || complain "no line matching: $pattern" ;;
  stderr) grep -qE -- "$pattern" "$errors" || complain "on stderr a line matching: $pattern" ;;
  clean)
    # The report's own lines: the heading, one per check, the notes of
    # findings met again and of skipped checks, and the closing counts.
    own='^(Validating .*|no window manager runs on the display: .*|(PASS|WARN|FAIL|N/A ) .*|met again in [0-9]+ later checks?: .*|met again in later checks: [0-9]+ more findings|editor checks skipped|[0-9]+ passed, [0-9]+ warned, [0-9]+ failed, [0-9]+ not applicable)$'
    foreign=$(grep -vE -- "$own" <<<"$output")
    [[ -z $foreign ]] || complain "only the validator's own lines on stdout, not: $foreign"
    ;;
  *) complain "a known expectation, not $expectation" ;;
  esac
done
# Whatever else is asked, the run must have come to its closing line.
tail -n 1 <<<"$output" | grep -qE '^[0-9]+ passed, [0-9]+ warned, [0-9]+ failed, [0-9]+ not applicable$' ||
  complain "the closing line"
exit $failed
