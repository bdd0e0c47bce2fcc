#!/usr/bin/env bash
# Qtractor's plug-in scanner, a CLAP and VST 2.4 host of its own, finds
# Orbisyn in both libraries: its name, no audio inputs and two outputs, one
# MIDI input and no output, 38 parameters.
#   qtractor_scan.sh ORBISYN_CLAP ORBISYN_SO
# Exits 77 (skipped) when the scanner is not installed.
set -u
clap=$1 vst=$2
scanner=/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan
if [[ ! -x $scanner ]]; then
  echo "SKIP: Qtractor's plug-in scanner is not installed ($scanner); scripts/setup.sh --test installs qtractor"
  exit 77
fi

# The scanner is a Qt program; it needs no display on the offscreen platform.
# It answers one line per plug-in found:
#   TYPE|NAME|AUDIO_INS:AUDIO_OUTS|MIDI_INS:MIDI_OUTS|PARAMS_IN:PARAMS_OUT|FLAGS|PATH|INDEX|ID
out=$(printf 'CLAP:%s\nVST:%s\n' "$clap" "$vst" | QT_QPA_PLATFORM=offscreen timeout 60 "$scanner" 2>scan.err)
status=$?
echo "$out"
if [[ $status -ne 0 ]]; then
  echo "FAIL: the scanner ended with status $status: $(head -c 2000 scan.err)" >&2
  exit 1
fi

fail=0
check() { # TYPE PATH
  local line
  line=$(grep "^$1|" <<<"$out" | grep -F "|$2|")
  if [[ -z $line ]]; then
    echo "FAIL: the scanner found no $1 plug-in in $2" >&2
    fail=1
    return
  fi
  IFS='|' read -r type name audio midi params flags path index id <<<"$line"
  [[ $name == Orbisyn ]] || { echo "FAIL: $1 name '$name'" >&2; fail=1; }
  [[ $audio == 0:2 ]] || { echo "FAIL: $1 audio ports '$audio', expected 0:2" >&2; fail=1; }
  [[ $midi == 1:0 ]] || { echo "FAIL: $1 MIDI ports '$midi', expected 1:0" >&2; fail=1; }
  [[ $params == 38:0 ]] || { echo "FAIL: $1 parameters '$params', expected 38:0" >&2; fail=1; }
  [[ $flags == *GUI* ]] || { echo "FAIL: $1 flags '$flags' name no editor" >&2; fail=1; }
}
check CLAP "$clap"
check VST "$vst"
exit $fail
