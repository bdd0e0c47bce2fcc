# What the editor tests under wine share: the session with its scratch
# folder, finding the editor's window, working the mouse as a hand would, and
# closing the host's window. Sourced after xvfb.sh and wine_display.sh; the
# caller sets edit_pid to the host's process once it runs.

# start_editor_session WINE_SH PREFIX: checks the tools, starts the wine
# session on a private X server, and sets work (a scratch folder, removed at
# exit with the host and the session).
start_editor_session()
{
  require_editor_tools
  work=$(mktemp -d)
  edit_pid=
  shot_prefix=wine_edit_
  start_wine_display "$1" "$2"
  trap end_editor_session EXIT
}

end_editor_session()
{
  if [ -n "$edit_pid" ]; then
    kill "$edit_pid" 2>/dev/null
    wait "$edit_pid" 2>/dev/null
  fi
  stop_wine_display
  rm -rf "$work"
}

# Reports, with what the programs wrote, and exits.
fail()
{
  echo "FAIL: $*"
  for f in "$work"/*.out "$work"/*.err; do
    [ -s "$f" ] && { echo "--- $(basename "$f")"; cat "$f"; }
  done
  exit 1
}

# A Windows path, as a Windows program is given it.
windows_path()
{
  printf 'Z:%s' "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")" | tr / '\\'
}

# find_editor PROGRAM.exe [SIZE]: sets editor to the X window of the program's
# client area of SIZE (896x448 unless given). Wine gives a top-level window's
# client area an X window of its own; the editor, a child window, draws into
# it and fills it.
find_editor()
{
  local size=${2:-896x448}
  editor=
  for _ in $(seq 1 1200); do
    for id in $(xdotool search --class "$1" 2>/dev/null); do
      if xwininfo -id "$id" 2>/dev/null | grep -q -- "-geometry $size"; then
        editor=$id
        return 0
      fi
    done
    kill -0 "$edit_pid" 2>/dev/null || fail "$1 ended early"
    sleep 0.05
  done
  fail "no $size window of $1"
}

# Drags move in steps of 8 pixels.
drag_by()
{
  local x=$1 y=$2 dy=$3 step=8 moved=0
  [ "$dy" -lt 0 ] && step=-8
  xdotool mousemove --window "$editor" "$x" "$y" mousedown 1
  while [ "$moved" -ne "$dy" ]; do
    moved=$((moved + step))
    xdotool mousemove --window "$editor" "$x" $((y + moved))
  done
  xdotool mouseup 1
}

wheel_by()
{
  local x=$1 y=$2 n=$3 button=4
  [ "$n" -lt 0 ] && { button=5; n=$((-n)); }
  xdotool mousemove --window "$editor" "$x" "$y" click --repeat "$n" --delay 30 "$button"
}

# act KIND:X:Y[:ARG] in editor coordinates: click, double, drag (ARG pixels
# down, negative up), shiftdrag, wheel (ARG notches away from the user),
# ctrlwheel, text (a right click there, ARG typed, Enter).
act()
{
  local kind x y arg
  IFS=: read -r kind x y arg <<<"$1"
  case "$kind" in
  click) xdotool mousemove --window "$editor" "$x" "$y" click 1 ;;
  double) xdotool mousemove --window "$editor" "$x" "$y" click --repeat 2 --delay 60 1 ;;
  drag) drag_by "$x" "$y" "$arg" ;;
  shiftdrag) xdotool keydown shift; drag_by "$x" "$y" "$arg"; xdotool keyup shift ;;
  wheel) wheel_by "$x" "$y" "$arg" ;;
  ctrlwheel) xdotool keydown ctrl; wheel_by "$x" "$y" "$arg"; xdotool keyup ctrl ;;
  text)
    xdotool mousemove --window "$editor" "$x" "$y" click 3
    sleep 0.3
    xdotool type --delay 30 "$arg"
    xdotool key Return
    ;;
  *) fail "no action $1" ;;
  esac
  # Well apart, so that no two presses of different actions make a double click.
  sleep 0.5
}

# Alt+F4 goes to the editor, which has the keyboard since the first click; it
# is not the editor's key, so it reaches the host's window, which then closes
# and ends the host with status 0.
close_with_alt_f4()
{
  local status
  xdotool key --window "$editor" alt+F4
  for _ in $(seq 1 1200); do
    kill -0 "$edit_pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$edit_pid" 2>/dev/null && fail "Alt+F4 in the editor did not close the host's window"
  wait "$edit_pid"
  status=$?
  edit_pid=
  [ "$status" -eq 0 ] || fail "the host exited with $status after its window was closed"
}
