#!/usr/bin/env bash
# Orbisyn.lv2 in a headless Ardour session (Ardour's Lua tool, the dummy audio
# backend): Ardour finds it as an LV2 instrument with its 23 presets; a
# session with a preset chosen and one value changed is saved with the
# plug-in's state, then loaded by a second run with every control value as it
# was. Skips (77) where Ardour 7 is not installed.
# Usage: ardour_session.sh BUNDLE WORK_DIR
set -euo pipefail
bundle=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/ardour_retry.sh"
lua=$(command -v ardour7-lua || true)
if [[ -z "$lua" ]]; then
  echo "SKIP: Ardour 7 is not installed"
  exit 77
fi

rm -rf "$work"
mkdir -p "$work/lv2" "$work/config" "$work/cache" "$work/home"
ln -s "$bundle" "$work/lv2/Orbisyn.lv2"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
export LV2_PATH="$work/lv2:/usr/lib/lv2"

status=0
for slot in 1 14; do
  session="$work/session-$slot"
  for mode in save load; do
    fresh=-
    [[ $mode == save ]] && fresh=$session
    if ! ardour_lua "$work/$mode-$slot.log" "$fresh" "$here/ardour_session.lua" "$mode" "$session" "$slot"; then
      cat "$work/$mode-$slot.log"
      echo "FAIL: Ardour could not $mode the session for preset $slot"
      exit 1
    fi
    grep '^control ' "$work/$mode-$slot.log" >"$work/$mode-$slot.controls" || true
  done
  [[ $(wc -l <"$work/save-$slot.controls") -eq 38 ]] || { echo "FAIL: preset $slot: not 38 controls"; status=1; }
  grep -q '^control 13 1234.5$' "$work/save-$slot.controls" || { echo "FAIL: the changed cutoff was not kept"; status=1; }
  if ! diff "$work/save-$slot.controls" "$work/load-$slot.controls"; then
    echo "FAIL: preset $slot: the loaded session's controls differ from the saved ones"
    status=1
  fi
  # The plug-in's own state went into the session: the bank chunk.
  grep -rqF "https://tamberlund.com/plugins/orbisyn#bank" "$session/plugins" ||
    { echo "FAIL: preset $slot: no plug-in state in the session"; status=1; }
done
[[ $status -eq 0 ]] && echo "every control is back after the session is loaded again"
exit $status
