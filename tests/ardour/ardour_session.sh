#!/usr/bin/env bash
# Orbisyn in a headless Ardour session: after a factory program is chosen from
# Ardour's preset list and the session saved, every parameter value Ardour
# saved equals the plug-in's own. Skips (77) where Ardour is not installed.
# Usage: ardour_session.sh ORBISYN_HOST PLUGIN WORK_DIR
set -euo pipefail
host=$1 plugin=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
lua=$(command -v ardour7-lua || true)
scanner=$(ls /usr/lib/ardour7/ardour-vst-scanner 2>/dev/null || true)
if [[ -z "$lua" || -z "$scanner" ]]; then
  echo "SKIP: Ardour 7 is not installed"
  exit 77
fi

rm -rf "$work"
mkdir -p "$work/vst" "$work/config/ardour7" "$work/cache" "$work/home"
cp "$plugin" "$work/vst/Orbisyn.so"
# Ardour keeps a scan only while it is newer than the library, to the second.
touch -d "@$(($(date +%s) - 60))" "$work/vst/Orbisyn.so"
# A private configuration: the dummy audio backend, which needs no sound
# device, and the one plug-in folder.
cat >"$work/config/ardour7/config" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="use-lxvst" value="1"/>
    <Option name="discover-plugins" value="1"/>
    <Option name="plugin-path-lxvst" value="$work/vst"/>
  </Config>
</Ardour>
XML
# Ardour's scanner indexes the plug-in, as the scan in Ardour's plug-in
# manager would; Ardour then loads it from that index.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
LD_LIBRARY_PATH=$(dirname "$scanner") "$scanner" -f -q "$work/vst/Orbisyn.so"

status=0
for program in 1 7 14 21; do
  "$lua" "$here/preset_session.lua" "$work/session-$program" "$program" >"$work/ardour-$program.log" 2>&1 || {
    cat "$work/ardour-$program.log"
    echo "FAIL: Ardour could not build the session for program $program"
    exit 1
  }
  # The plug-in's values on that program, as a fresh instance reports them.
  "$host" --plugin "$work/vst/Orbisyn.so" info --program "$program" |
    awk '/ parameters:$/ {on = 1; next} on && /^ +[0-9]+ / {print $1, $NF; next} {on = 0}' >"$work/expected-$program"
  grep -o '<Controllable name="[^"]*" id="[0-9]*" flags="[^"]*" value="[^"]*" parameter="[0-9]*"' \
    "$work/session-$program/session.ardour" |
    sed -E 's/.*value="([^"]*)" parameter="([0-9]+)"/\2 \1/' >"$work/saved-$program"
  if ! awk -v program="$program" '
      NR == FNR {expected[$1] = $2; n++; next}
      {seen[$1] = 1; d = $2 - expected[$1]; if (d < 0) d = -d
       if (!($1 in expected) || d > 1e-6) {printf "program %s parameter %s: saved %s, plug-in %s\n", program, $1, $2, expected[$1]; bad++}}
      END {for (i in expected) if (!(i in seen)) {printf "program %s parameter %s not saved\n", program, i; bad++}
           if (n != 38) {print "expected 38 parameters, read " n; bad++}
           exit bad > 0}' "$work/expected-$program" "$work/saved-$program"; then
    status=1
  fi
done
[[ $status -eq 0 ]] && echo "every saved parameter equals the plug-in's value"
exit $status
