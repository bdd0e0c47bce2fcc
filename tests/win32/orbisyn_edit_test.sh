#!/bin/bash
# The host program's edit command under wine: `orbisyn.exe edit` hosts
# Orbisyn.dll's editor in a top-level window on a private X server, and after
# a click, a drag and the wheel sent with xdotool the window must equal
# `orbisyn.exe snapshot` of the same actions, and the parameters it prints at
# exit must equal the snapshot's.
#
# orbisyn_edit_test.sh WINE_SH PREFIX ORBISYN_EXE PLUGIN_DLL
set -u
wine_sh=$1
prefix=$2
orbisyn=$3
plugin=$4
here=$(dirname "$0")
. "$here/../x11/xvfb.sh"
. "$here/wine_display.sh"
. "$here/editor_session.sh"

start_editor_session "$wine_sh" "$prefix"

dll=$(windows_path "$plugin")
# Oscillator 1's waveform selector (88,40), fine (216,40) and split (280,40) knobs.
run_wine "$orbisyn" snapshot --plugin "$dll" --out "$(windows_path "$work")\\default.png" \
  >"$work/default.out" 2>"$work/default.err" || fail "snapshot of the default editor"
run_wine "$orbisyn" snapshot --plugin "$dll" --out "$(windows_path "$work")\\after.png" \
  --click 120,72 --drag 248,72,-64 --wheel 312,72,3 >"$work/after.out" 2>"$work/after.err" ||
  fail "snapshot after the actions"

# A note plays all the while, so the editor is worked while the plug-in
# renders. The seconds are only a cap; the test closes the window itself.
run_wine "$orbisyn" edit --plugin "$dll" --note 60 --seconds 120 --print-params >"$work/edit.out" \
  2>"$work/edit.err" &
edit_pid=$!

find_editor "$(basename "$orbisyn")"
shows "$work/default.png" || fail "the opened editor does not show the default editor"
for action in click:120:72 drag:248:72:-64 wheel:312:72:3; do
  act "$action"
done
shows "$work/after.png" || fail "the editor after the actions differs from the snapshot"
close_with_alt_f4

# "  INDEX  NAME  DISPLAY  NORMALIZED": the normalized value is the last field.
normalized()
{
  tr -d '\r' <"$1" | awk -v index_="$2" '$1 == index_ && NF > 2 { print $NF; exit }'
}
[ "$(normalized "$work/edit.out" 0)" = "0.600000" ] || fail "waveform after one click is not 3 of 0..5"
[ "$(normalized "$work/edit.out" 2)" = "0.750000" ] || fail "fine tuning after the drag is not 0.75"
[ "$(normalized "$work/edit.out" 3)" = "0.530000" ] || fail "split after three notches is not 0.53"
tr -d '\r' <"$work/edit.out" | grep -E '^ +[0-9]+  ' >"$work/edit.params"
tr -d '\r' <"$work/after.out" | grep -E '^ +[0-9]+  ' >"$work/after.params"
[ -s "$work/edit.params" ] || fail "orbisyn.exe edit printed no parameters"
diff "$work/after.params" "$work/edit.params" || fail "parameters differ from the snapshot's"

echo "PASS: orbisyn.exe edit under wine matches the snapshot after a click, a drag and the wheel"
