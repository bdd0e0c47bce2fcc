#!/usr/bin/env bash
# Orbisyn.lv2 plays a MIDI region in a headless Ardour session (Ardour's Lua
# tool, the dummy audio backend), exported to a WAV file: its RMS is well
# above silence with the region, and the same session without the region is
# silent, so the sound is the region's. Skips (77) where Ardour 7 is not
# installed.
# Usage: ardour_play.sh BUNDLE WORK_DIR
set -euo pipefail
bundle=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/ardour_retry.sh"
ARDOUR_DONE="^export samples"
lua=$(command -v ardour7-lua || true)
if [[ -z "$lua" ]]; then
  echo "SKIP: Ardour 7 is not installed"
  exit 77
fi

rm -rf "$work"
mkdir -p "$work/lv2" "$work/config/ardour7/scripts" "$work/cache" "$work/home"
ln -s "$bundle" "$work/lv2/Orbisyn.lv2"
cp "$here/ardour_notes.lua" "$work/config/ardour7/scripts/orbisyn_test_notes.lua"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
export LV2_PATH="$work/lv2:/usr/lib/lv2"

status=0
for mode in with-region without-region; do
  if ! ardour_lua "$work/$mode.log" "$work/session-$mode" "$here/ardour_play.lua" "$work/session-$mode" "$mode"; then
    cat "$work/$mode.log"
    echo "FAIL: Ardour could not play and export the session ($mode)"
    exit 1
  fi
  grep -E '^(notes|regions|export) ' "$work/$mode.log"
done
read -r _ _ samples _ with _ < <(grep '^export ' "$work/with-region.log")
read -r _ _ _ _ without _ < <(grep '^export ' "$work/without-region.log")
grep -q '^notes [1-9]' "$work/with-region.log" || { echo "FAIL: the bounced MIDI region holds no notes"; status=1; }
[[ $samples -eq $((2 * 3 * 44100)) ]] || { echo "FAIL: the export holds $samples samples"; status=1; }
# Above -40 dBFS with the region, below -60 dBFS without it.
awk -v r="$with" 'BEGIN { exit !(r > 0.01) }' || { echo "FAIL: the region plays near silence (RMS $with)"; status=1; }
awk -v r="$without" 'BEGIN { exit !(r < 0.001) }' || { echo "FAIL: sound without the region (RMS $without)"; status=1; }
[[ $status -eq 0 ]] && echo "the MIDI region plays through Orbisyn.lv2 (RMS $with, without it $without)"
exit $status
