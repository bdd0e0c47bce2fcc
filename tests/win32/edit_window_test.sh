#!/bin/bash
# The editor end to end under wine: a small Windows host shows Orbisyn.dll's
# editor in a top-level window on a private X server, and xdotool works it
# with every gesture the controls know: a click on a selector, drags, a drag
# with Shift held (ten times finer), the wheel (with Ctrl: ten times finer),
# a double click (back to the default) and a right click whose text entry
# takes a typed value. Then the window's pixels must equal what the editor
# draws without a window after the same actions, the host must have heard of
# every edit, and the parameters at exit must be where those actions put them.
#
# edit_window_test.sh WINE_SH PREFIX TEST_HOST_EXE PLUGIN_DLL
set -u
wine_sh=$1
prefix=$2
test_host=$3
plugin=$4
here=$(dirname "$0")
. "$here/../x11/xvfb.sh"
. "$here/wine_display.sh"
. "$here/editor_session.sh"

start_editor_session "$wine_sh" "$prefix"

# In editor coordinates, at the centres of the controls, all of them enabled
# with the default program: oscillator 1's waveform (88,40), coarse (152,40),
# fine (216,40) and split (280,40), the oscillator mix fader (362,64), the
# vibrato amount (684,54), the glide speed (88,360) and the volume (152,360).
actions=(
  click:120:72          # waveform 2 -> 3 of 0..5
  drag:248:72:-64       # fine up a quarter turn: 0.5 -> 0.75
  wheel:312:72:3        # split up three notches: 0.5 -> 0.53
  shiftdrag:184:72:-40  # coarse up by 40 / 2560, a semitone once rounded
  click:374:100         # the mix fader's handle centred 32 pixels below its top
  drag:716:86:-32       # vibrato amount up an eighth turn: 0.5 -> 0.625 ...
  double:716:86         # ... and back to its default, 0.5
  text:184:392:0.4      # volume typed: 0.4 of 0..0.5
  ctrlwheel:120:392:2   # glide up two fine notches: 0 -> 0.002
)

# The seconds are only a cap; the test closes the window itself.
run_wine "$test_host" "$(windows_path "$plugin")" "$(windows_path "$work")" 120 "${actions[@]}" \
  >"$work/edit.out" 2>"$work/edit.err" &
edit_pid=$!

for _ in $(seq 1 1200); do
  grep -q '^window ' "$work/edit.out" && break
  kill -0 "$edit_pid" 2>/dev/null || fail "the test host ended early"
  sleep 0.05
done
grep -q '^window ' "$work/edit.out" || fail "the test host printed no window"
for picture in default after; do
  [ -s "$work/$picture.ppm" ] || fail "the test host drew no $picture picture"
done

find_editor "$(basename "$test_host")"
shows "$work/default.ppm" || fail "the opened editor does not show the default editor"

for action in "${actions[@]}"; do
  act "$action"
done

shows "$work/after.ppm" || fail "the editor after the actions differs from its picture drawn without a window"

close_with_alt_f4

tr -d '\r' <"$work/edit.out" >"$work/edit.txt"
# The host heard of every edit as it happened, and the parameters are where
# the actions put them: parameter, last value the host heard, value at exit.
expect()
{
  local heard
  heard=$(grep "^automate $1 " "$work/edit.txt" | tail -n 1 | cut -d' ' -f3)
  [ "$heard" = "$2" ] || fail "the host last heard ${heard:-nothing} of parameter $1, expected $2"
  grep -qx "param $1 $2" "$work/edit.txt" || fail "parameter $1 is not $2 at exit"
}
expect 0 0.600000
expect 2 0.750000
expect 3 0.530000
expect 1 0.520833
expect 8 0.555556
expect 26 0.500000
expect 37 0.800000
expect 36 0.002000
# The drags were heard step by step, the one undone by the double click too.
[ "$(grep -c '^automate 2 ' "$work/edit.txt")" -gt 1 ] || fail "the host did not hear of the drag step by step"
grep -qx 'automate 26 0.625000' "$work/edit.txt" || fail "the host did not hear of the drag the double click undid"
# And everything else is as it is after the same actions without a window.
grep '^param ' "$work/edit.txt" >"$work/edit.params"
tr -d '\r' <"$work/after.txt" >"$work/after.params"
diff "$work/after.params" "$work/edit.params" || fail "parameters differ from those after the same actions without a window"

echo "PASS: the editor under wine matches its picture after every gesture, and the host heard of each edit"
