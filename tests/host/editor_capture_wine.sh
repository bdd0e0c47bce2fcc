#!/bin/bash
# orbisyn.exe's snapshot and edit of an editor without the editor probe, under
# wine on a private X server: the snapshot captures the host's Win32 window
# with the editor's own picture in it, and edit opens the editor (which tells
# its size only once open) in a window of that size.
#
# editor_capture_wine.sh WINE_SH PREFIX ORBISYN_EXE FAKE_DIR
set -u
wine_sh=$1
prefix=$2
orbisyn=$3
fakes=$4
here=$(dirname "$0")
. "$here/../x11/xvfb.sh"
. "$here/../win32/wine_display.sh"
. "$here/../win32/editor_session.sh"

start_editor_session "$wine_sh" "$prefix"
plugin=$(windows_path "$fakes/fake_editor.so")

run_wine "$orbisyn" --plugin "$plugin" snapshot --out "$(windows_path "$work")\\shot.png" --param 0=0.25 \
  >"$work/snapshot.out" 2>"$work/snapshot.err" || fail "snapshot of the editor's window"
grep -q "wrote .*shot.png (120 x 80)" "$work/snapshot.out" || fail "the snapshot is not 120 x 80"
tr -d '\r' <"$work/snapshot.out" | grep -Eq '^ +0  Gain .* 0\.250000$' || fail "no parameters after the snapshot"
for spot in "5 5 srgb(255,0,0)" "20 20 srgb(0,255,0)" "100 70 srgb(0,0,255)" "119 0 srgb(0,0,255)"; do
  read -r x y colour <<<"$spot"
  got=$(convert "$work/shot.png" -format "%[pixel:p{$x,$y}]" info:)
  [ "$got" = "$colour" ] || fail "pixel $x,$y is $got, not $colour"
done

# edit of a plug-in of six outputs; its client area takes the editor's size.
run_wine "$orbisyn" --plugin "$plugin" edit --seconds 120 --print-params >"$work/edit.out" 2>"$work/edit.err" &
edit_pid=$!
found=
for _ in $(seq 1 400); do
  for id in $(xdotool search --class "$(basename "$orbisyn")" 2>/dev/null); do
    if xwininfo -id "$id" 2>/dev/null | grep -q -- '-geometry 120x80'; then
      found=$id
      break 2
    fi
  done
  kill -0 "$edit_pid" 2>/dev/null || fail "orbisyn.exe edit ended early"
  sleep 0.05
done
[ -n "$found" ] || fail "no 120 x 80 editor window"
editor=$found
close_with_alt_f4
tr -d '\r' <"$work/edit.out" | grep -Eq '^ +0  Gain .* 0\.500000$' || fail "edit printed no parameters"

echo "PASS: orbisyn.exe captures and edits an editor without the probe"
