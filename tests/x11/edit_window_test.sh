#!/bin/bash
# The editor end to end on a real X server: `orbisyn edit` hosts the plug-in's
# editor in a top-level window, xdotool clicks the oscillator 1 waveform
# selector and drags the oscillator 1 fine knob up by 64 pixels, and then the
# window's pixels must equal `orbisyn snapshot` of the same actions, and the
# parameters printed at exit must show the selector one step on and the knob a
# quarter of its range (64 of the 256 pixels a full turn takes) higher.
#
# edit_window_test.sh ORBISYN PLUGIN
set -u
orbisyn=$1
plugin=$2
here=$(dirname "$0")
. "$here/xvfb.sh"

require_editor_tools

start_xvfb
work=$(mktemp -d)
edit_pid=
cleanup()
{
  if [ -n "$edit_pid" ]; then
    kill "$edit_pid" 2>/dev/null
    wait "$edit_pid" 2>/dev/null
  fi
  rm -rf "$work"
  stop_xvfb
}
trap cleanup EXIT

fail()
{
  echo "FAIL: $*"
  for f in "$work"/edit.out "$work"/edit.err; do
    [ -s "$f" ] && { echo "--- $(basename "$f")"; cat "$f"; }
  done
  exit 1
}

# Editor coordinates: the selector is 64 x 64 at 88,40, the knob at 216,40.
click=120,72
knob_x=248
knob_y=72
drag_pixels=64

# The pictures to expect, drawn without a display.
"$orbisyn" snapshot --plugin "$plugin" --out "$work/default.png" >"$work/default.out" ||
  fail "snapshot of the default editor"
"$orbisyn" snapshot --plugin "$plugin" --out "$work/after.png" --click "$click" \
  --drag "$knob_x,$knob_y,-$drag_pixels" >"$work/after.out" || fail "snapshot after the actions"

# A note plays all the while, so the editor is worked while the plug-in
# renders. The seconds are only a cap; the test closes the window itself.
"$orbisyn" edit --plugin "$plugin" --note 60 --seconds 120 --print-params >"$work/edit.out" 2>"$work/edit.err" &
edit_pid=$!

top=
for _ in $(seq 1 400); do
  top=$(awk '$1 == "window" { print $2; exit }' "$work/edit.out")
  [ -n "$top" ] && break
  kill -0 "$edit_pid" 2>/dev/null || fail "orbisyn edit ended early"
  sleep 0.05
done
[ -n "$top" ] || fail "orbisyn edit printed no window id"

# The editor is the top-level window's only child.
editor=
for _ in $(seq 1 400); do
  editor=$(xwininfo -id "$top" -children 2>/dev/null | awk '$1 ~ /^0x/ && /896x448/ { print $1; exit }')
  [ -n "$editor" ] && break
  sleep 0.05
done
[ -n "$editor" ] || fail "no 896x448 editor window inside $top"

shot_prefix=edit_window_
shows "$work/default.png" || fail "the opened editor does not show the default editor"

xdotool mousemove --window "$editor" "${click%,*}" "${click#*,}" click 1
xdotool mousemove --window "$editor" "$knob_x" "$knob_y" mousedown 1
for step in $(seq 8 8 "$drag_pixels"); do
  xdotool mousemove --window "$editor" "$knob_x" $((knob_y - step))
done
xdotool mouseup 1

shows "$work/after.png" || fail "the editor after the click and the drag differs from the snapshot"

# Destroying the top-level window ends the command; the editor inside it goes
# with it before edit-close, which the plug-in must take in its stride.
xdotool windowclose "$top"
wait "$edit_pid"
status=$?
edit_pid=
[ "$status" -eq 0 ] || fail "orbisyn edit exited with $status after its window was closed"

# "  INDEX  NAME  DISPLAY  NORMALIZED": the normalized value is the last field.
normalized()
{
  awk -v index_="$2" '$1 == index_ && NF > 2 { print $NF; exit }' "$1"
}
wave=$(normalized "$work/edit.out" 0)
fine=$(normalized "$work/edit.out" 2)
[ "$(normalized "$work/default.out" 0)" = "0.400000" ] || fail "waveform default is not 2 of 0..5"
[ "$wave" = "0.600000" ] || fail "waveform after one click: normalized $wave, expected 0.600000 (3 of 0..5)"
[ "$(normalized "$work/default.out" 2)" = "0.500000" ] || fail "fine tuning default is not mid-range"
[ "$fine" = "0.750000" ] || fail "fine tuning after the drag: normalized $fine, expected 0.750000"

# Everything else is as the snapshot has it, too.
grep -E '^ +[0-9]+  ' "$work/edit.out" >"$work/edit.params"
grep -E '^ +[0-9]+  ' "$work/after.out" >"$work/after.params"
[ -s "$work/edit.params" ] || fail "orbisyn edit printed no parameters"
diff "$work/after.params" "$work/edit.params" || fail "parameters differ from the snapshot's"

echo "PASS: editor window matches the snapshot after a click and a drag"
