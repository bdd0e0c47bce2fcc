#!/bin/bash
# The host program's edit command at a scale under wine: `orbisyn.exe edit
# --scale 2` asks the Win32 editor for the scale before its size, and the
# editor and the host's window round it open at 1792 x 896.
#
# orbisyn_edit_scale_test.sh WINE_SH PREFIX ORBISYN_EXE PLUGIN_DLL
set -u
wine_sh=$1
prefix=$2
orbisyn=$3
plugin=$4
here=$(dirname "$0")
. "$here/../x11/xvfb.sh"
. "$here/wine_display.sh"
. "$here/editor_session.sh"

# A screen the scaled window fits on.
XVFB_SCREEN=2560x1600x24
start_editor_session "$wine_sh" "$prefix"

run_wine "$orbisyn" edit --plugin "$(windows_path "$plugin")" --scale 2 --seconds 120 >"$work/edit.out" \
  2>"$work/edit.err" &
edit_pid=$!
find_editor "$(basename "$orbisyn")" 1792x896


echo "PASS: orbisyn.exe edit --scale 2 under wine opens the editor at 1792 x 896"
