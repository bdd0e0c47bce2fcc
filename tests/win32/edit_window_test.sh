#!/bin/bash
# The editor end to end under wine: a small Windows host shows Orbisyn.dll's
# editor in a top-level window on a private X server, xdotool clicks the
# oscillator 1 waveform selector and drags the oscillator 1 fine knob up by
# 64 pixels, and then the window's pixels must equal what the editor draws
# without a window after the same actions, the host must have heard of both
# edits, and the parameters at exit must show the selector one step on and
# the knob a quarter of its range (64 of the 256 pixels a full turn takes)
# higher.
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

skip_without_xvfb
if ! command -v xdotool >/dev/null 2>&1; then
  echo "SKIP: xdotool not installed"
  exit 77
fi
for tool in xwininfo import compare; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "FAIL: $tool not installed (x11-utils, imagemagick)"
    exit 1
  fi
done

work=$(mktemp -d)
edit_pid=
cleanup()
{
  if [ -n "$edit_pid" ]; then
    kill "$edit_pid" 2>/dev/null
    wait "$edit_pid" 2>/dev/null
  fi
  stop_wine_display
  rm -rf "$work"
}
start_wine_display "$wine_sh" "$prefix"
trap cleanup EXIT

fail()
{
  echo "FAIL: $*"
  for f in "$work"/edit.out "$work"/edit.err; do
    [ -s "$f" ] && { echo "--- $(basename "$f")"; cat "$f"; }
  done
  exit 1
}

# A Windows path, as a Windows program is given it.
windows_path()
{
  printf 'Z:%s' "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")" | tr / '\\'
}

# Editor coordinates: the selector is 64 x 64 at 88,40, the knob at 216,40.
click_x=120
click_y=72
knob_x=248
knob_y=72
drag_pixels=64

# The seconds are only a cap; the test closes the window itself.
run_wine "$test_host" "$(windows_path "$plugin")" "$(windows_path "$work")" 120 \
  "$click_x" "$click_y" "$knob_x" "$knob_y" "-$drag_pixels" >"$work/edit.out" 2>"$work/edit.err" &
edit_pid=$!

for _ in $(seq 1 600); do
  grep -q '^window ' "$work/edit.out" && break
  kill -0 "$edit_pid" 2>/dev/null || fail "the test host ended early"
  sleep 0.05
done
grep -q '^window ' "$work/edit.out" || fail "the test host printed no window"
for picture in default after; do
  [ -s "$work/$picture.ppm" ] || fail "the test host drew no $picture picture"
done

# Wine gives a top-level window's client area an X window of its own; the
# editor, a child window, draws into it and must fill it.
editor=
for _ in $(seq 1 400); do
  for id in $(xdotool search --class "$(basename "$test_host")" 2>/dev/null); do
    if xwininfo -id "$id" 2>/dev/null | grep -q -- '-geometry 896x448'; then
      editor=$id
      break
    fi
  done
  [ -n "$editor" ] && break
  sleep 0.05
done
[ -n "$editor" ] || fail "no 896x448 window of the test host"

# Waits until the window shows the picture $1; the editor redraws on its own
# timer, so give it a moment after each action.
shows()
{
  local difference=
  for _ in $(seq 1 200); do
    if import -window "$editor" "$work/shot.png" 2>/dev/null; then
      difference=$(compare -metric AE "$work/shot.png" "$1" null: 2>&1)
      [ "$difference" = "0" ] && return 0
    fi
    sleep 0.05
  done
  echo "last screenshot differs from $(basename "$1") in $difference pixels"
  cp "$work/shot.png" "wine_edit_window_$(basename "$1" .ppm)_shot.png" 2>/dev/null
  return 1
}

shows "$work/default.ppm" || fail "the opened editor does not show the default editor"

xdotool mousemove --window "$editor" "$click_x" "$click_y" click 1
xdotool mousemove --window "$editor" "$knob_x" "$knob_y" mousedown 1
for step in $(seq 8 8 "$drag_pixels"); do
  xdotool mousemove --window "$editor" "$knob_x" $((knob_y - step))
done
xdotool mouseup 1

shows "$work/after.ppm" || fail "the editor after the click and the drag differs from its picture drawn without a window"

# Alt+F4 goes to the editor, which has the keyboard since the click; it is not
# the editor's key, so it reaches the host's window, which then closes.
xdotool key --window "$editor" alt+F4
for _ in $(seq 1 400); do
  kill -0 "$edit_pid" 2>/dev/null || break
  sleep 0.05
done
kill -0 "$edit_pid" 2>/dev/null && fail "Alt+F4 in the editor did not close the host's window"
wait "$edit_pid"
status=$?
edit_pid=
[ "$status" -eq 0 ] || fail "the test host exited with $status after its window was closed"

tr -d '\r' <"$work/edit.out" >"$work/edit.txt"
# The host heard of both edits as they happened, the knob's in steps.
grep -qx 'automate 0 0.600000' "$work/edit.txt" || fail "the host did not hear of the selector's click"
[ "$(grep -c '^automate 2 ' "$work/edit.txt")" -gt 1 ] || fail "the host did not hear of the knob's drag step by step"
grep '^automate 2 ' "$work/edit.txt" | tail -n 1 | grep -qx 'automate 2 0.750000' ||
  fail "the host's last word of the knob is not 0.75"
# And the parameters are where the picture drawn without a window has them.
grep -qx 'param 0 0.600000' "$work/edit.txt" || fail "waveform after one click is not 3 of 0..5"
grep -qx 'param 2 0.750000' "$work/edit.txt" || fail "fine tuning after the drag is not 0.75"
grep '^param ' "$work/edit.txt" >"$work/edit.params"
tr -d '\r' <"$work/after.txt" >"$work/after.params"
diff "$work/after.params" "$work/edit.params" || fail "parameters differ from those after the same actions without a window"

echo "PASS: the editor under wine matches its picture after a click and a drag"
