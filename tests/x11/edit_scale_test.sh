#!/bin/bash
# The host's commands at an editor scale other than 1.
#
#   snapshot: `orbisyn snapshot --scale S` writes a picture of 896·S x 448·S
#     pixels, and the same click, drag and wheel in that scale's pixels leave
#     every parameter as they do at scale 1. No display needed.
#   edit: `orbisyn edit --scale 2` opens the editor, and the host's window
#     round it, at 1792 x 896, through VST 2.4 and CLAP.
#   xft: with Xft.dpi 192 in the X server's resources, plain `orbisyn edit`
#     opens at 1792 x 896, through VST 2.4 and CLAP.
#   zoom: a zoom picked in the background's menu of the editor open in
#     `orbisyn edit` resizes it and the host's window at once, through VST 2.4
#     and CLAP.
#   refused: an editor that takes no scale opens at its own size in edit, and
#     snapshot --scale says it cannot be honoured.
#
# edit_scale_test.sh SCENARIO ORBISYN VST_PLUGIN CLAP_PLUGIN FAKE_DIR
set -u
scenario=$1
orbisyn=$2
plugin=$3
clap=$4
fakes=$5
here=$(dirname "$0")
. "$here/xvfb.sh"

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
# start_xvfb sets a trap of its own; cleanup stops the server too.
start_display()
{
  start_xvfb
  trap cleanup EXIT
}

fail()
{
  echo "FAIL ($scenario): $*"
  for f in "$work"/*.out "$work"/*.err; do
    [ -s "$f" ] && { echo "--- $(basename "$f")"; cat "$f"; }
  done
  exit 1
}

# The parameter lines a command printed ("  INDEX  NAME  DISPLAY  NORMALIZED").
params()
{
  grep -E '^ +[0-9]+  ' "$1"
}

# scaled V S: V pixels of the scale-1 layout at scale S (all used here are whole).
scaled()
{
  awk -v v="$1" -v s="$2" 'BEGIN { printf "%d", v * s + (v < 0 ? -0.5 : 0.5) }'
}

# open_editor NAME ARGS...: starts `orbisyn edit` and sets $top to its window.
open_editor()
{
  local name=$1
  shift
  "$orbisyn" edit "$@" --seconds 120 >"$work/$name.out" 2>"$work/$name.err" &
  edit_pid=$!
  top=
  for _ in $(seq 1 400); do
    top=$(awk '$1 == "window" { print $2; exit }' "$work/$name.out")
    [ -n "$top" ] && return 0
    kill -0 "$edit_pid" 2>/dev/null || fail "orbisyn edit ($name) ended early"
    sleep 0.05
  done
  fail "orbisyn edit ($name) printed no window id"
}

close_editor()
{
  kill "$edit_pid" 2>/dev/null
  wait "$edit_pid" 2>/dev/null
  edit_pid=
}

# window_size WINDOW: "WIDTHxHEIGHT" of an X window.
window_size()
{
  xwininfo -id "$1" 2>/dev/null | awk '/^ +Width:/ { w = $2 } /^ +Height:/ { h = $2 } END { if (w) print w "x" h }'
}

# expect_sizes NAME SIZE: the host's window and the editor inside it come to SIZE.
expect_sizes()
{
  local name=$1 size=$2 child= outer=
  for _ in $(seq 1 200); do
    outer=$(window_size "$top")
    child=$(xwininfo -id "$top" -children 2>/dev/null | awk '$1 ~ /^0x/ { for (i = 2; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+[+-]/) { print $i; exit } }')
    [ "$outer" = "$size" ] && [ "${child%%+*}" = "$size" ] && return 0
    sleep 0.05
  done
  fail "$name: host window $outer, editor ${child%%+*}, expected $size"
}

case "$scenario" in
snapshot)
  # Oscillator 1's waveform selector (88,40), fine (216,40) and split (280,40)
  # knobs, worked at each scale in its own pixels.
  for lib in "$plugin" "$clap"; do
    for s in 1 1.25 1.75 2 2.5 3; do
      "$orbisyn" snapshot --plugin "$lib" --out "$work/s$s.png" --scale "$s" \
        --click "$(scaled 120 "$s"),$(scaled 72 "$s")" \
        --drag "$(scaled 248 "$s"),$(scaled 72 "$s"),$(scaled -64 "$s")" \
        --wheel "$(scaled 312 "$s"),$(scaled 72 "$s"),3" >"$work/s$s.out" 2>"$work/s$s.err" ||
        fail "snapshot --scale $s of $(basename "$lib")"
      size="$(scaled 896 "$s") x $(scaled 448 "$s")"
      grep -q "^wrote .* ($size)\$" "$work/s$s.out" || fail "snapshot --scale $s: not $size"
      # The PNG header's own width and height (bytes 16 to 23, big-endian).
      hex=$(od -An -tx1 -j16 -N8 "$work/s$s.png" | tr -d ' \n')
      w=$((16#${hex:0:8}))
      h=$((16#${hex:8:8}))
      [ "$w x $h" = "$size" ] || fail "snapshot --scale $s wrote a picture of $w x $h, not $size"
      params "$work/s$s.out" >"$work/s$s.params"
      [ -s "$work/s$s.params" ] || fail "snapshot --scale $s printed no parameters"
      diff "$work/s1.params" "$work/s$s.params" || fail "the same actions at scale $s leave other values"
    done
  done
  # The actions did something: a step of the selector, a quarter turn, three notches.
  grep -Eq '^ +0  .* 0\.600000$' "$work/s1.params" || fail "the click did not step the waveform"
  grep -Eq '^ +2  .* 0\.750000$' "$work/s1.params" || fail "the drag did not turn the fine knob"
  grep -Eq '^ +3  .* 0\.530000$' "$work/s1.params" || fail "the wheel did not turn the split knob"
  # A scale between two listed ones is drawn at the nearer.
  "$orbisyn" snapshot --plugin "$plugin" --out "$work/near.png" --scale 2.2 >"$work/near.out" 2>&1 ||
    fail "snapshot --scale 2.2"
  grep -q "(1792 x 896)\$" "$work/near.out" || fail "--scale 2.2 is not drawn at 2"
  # The user's own zoom does not change a snapshot's scale.
  mkdir -p "$work/config/Orbisyn"
  printf 'zoom=1.5\n' >"$work/config/Orbisyn/settings"
  XDG_CONFIG_HOME=$work/config "$orbisyn" snapshot --plugin "$plugin" --out "$work/zoomed.png" --scale 2 \
    >"$work/zoomed.out" 2>&1 || fail "snapshot --scale 2 with a zoom kept"
  grep -q "(1792 x 896)\$" "$work/zoomed.out" || fail "the user's zoom changed the snapshot's scale"
  for bad in 0 -1 nan inf 1e9 x; do
    if "$orbisyn" snapshot --plugin "$plugin" --out "$work/bad.png" --scale "$bad" >"$work/bad.out" 2>&1; then
      fail "--scale $bad was taken"
    fi
    [ ! -e "$work/bad.png" ] || fail "--scale $bad wrote a picture"
  done
  ;;
edit)
  require_editor_tools
  start_display
  for lib in "$plugin" "$clap"; do
    name=$(basename "$lib")
    open_editor "$name" --plugin "$lib" --scale 2
    expect_sizes "$name --scale 2" 1792x896
    close_editor
    open_editor "$name-1" --plugin "$lib"
    expect_sizes "$name at the default scale" 896x448
    close_editor
  done
  ;;
xft)
  require_editor_tools
  start_display
  xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	192" || fail "cannot set the resources"
  for lib in "$plugin" "$clap"; do
    open_editor "xft-$(basename "$lib")" --plugin "$lib"
    expect_sizes "$(basename "$lib") at Xft.dpi 192" 1792x896
    close_editor
  done
  # The host's scale stands over the system's.
  open_editor xft-host --plugin "$plugin" --scale 1.5
  expect_sizes "Xft.dpi 192 with --scale 1.5" 1344x672
  close_editor
  ;;
zoom)
  require_editor_tools
  start_display
  # The user's zoom is kept in a settings folder of the test's own.
  export XDG_CONFIG_HOME=$work/config
  for lib in "$plugin" "$clap"; do
    name=$(basename "$lib")
    rm -rf "$XDG_CONFIG_HOME"
    open_editor "$name-zoom" --plugin "$lib"
    expect_sizes "$name before the zoom" 896x448
    editor=$(xwininfo -id "$top" -children | awk '$1 ~ /^0x/ { print $1; exit }')
    # A right click beside the logotype's band, where no control is; the menu
    # is a child of the editor: following, then the seven scales, one row each.
    xdotool mousemove --window "$editor" 450 420 click 3
    menu=
    for _ in $(seq 1 200); do
      menu=$(xwininfo -id "$editor" -children 2>/dev/null | awk '$1 ~ /^0x/ { print $1; exit }')
      [ -n "$menu" ] && break
      sleep 0.05
    done
    [ -n "$menu" ] || fail "$name: no zoom menu"
    row=$(( $(window_size "$menu" | cut -dx -f2) / 8 ))
    xdotool mousemove --window "$menu" 10 $((row * 5 + row / 2)) click 1 # "200 %"
    expect_sizes "$name after the 200 % zoom" 1792x896
    close_editor
  done
  ;;
refused)
  require_editor_tools
  start_display
  fake=$fakes/fake_editor.so
  open_editor fake --plugin "$fake" --scale 2
  for _ in $(seq 1 200); do
    grep -q "takes no scale request; it opens at its own size" "$work/fake.err" && break
    sleep 0.05
  done
  grep -q "takes no scale request; it opens at its own size" "$work/fake.err" ||
    fail "edit --scale of an editor without scales says nothing"
  size=$(window_size "$top")
  close_editor
  open_editor fake-1 --plugin "$fake"
  [ "$(window_size "$top")" = "$size" ] || fail "the editor without scales opened at another size with --scale"
  close_editor
  if "$orbisyn" snapshot --plugin "$fake" --out "$work/fake.png" --scale 2 >"$work/snap.out" 2>"$work/snap.err"; then
    fail "snapshot --scale of an editor without scales succeeded"
  fi
  grep -q "takes no scale request, so --scale cannot be honoured" "$work/snap.err" ||
    fail "snapshot --scale of an editor without scales gives no reason"
  [ ! -e "$work/fake.png" ] || fail "a refused snapshot left a picture"
  ;;
*)
  fail "unknown scenario"
  ;;
esac
echo "PASS ($scenario)"
