# Starts a private Xvfb server for a test and stops it when the script exits.
# Sourced by the X11 test scripts; sets DISPLAY. Exits 77 (skipped) when Xvfb
# or xdpyinfo is missing, so machines without them skip rather than fail.

skip_without_xvfb()
{
  if ! command -v Xvfb >/dev/null 2>&1 || ! command -v xdpyinfo >/dev/null 2>&1; then
    echo "SKIP: Xvfb or xdpyinfo not installed"
    exit 77
  fi
}

# The editor tests work the mouse with xdotool (skipped without it) and
# compare screenshots with x11-utils and imagemagick (failed without them).
require_editor_tools()
{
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
}

# shows PICTURE: waits until the X window $editor shows the picture; an
# editor redraws on its own timer, so give it a moment after each action.
# On a mismatch the last screenshot is kept as ${shot_prefix}NAME_shot.png.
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
  cp "$work/shot.png" "${shot_prefix:-}$(basename "$1" | sed 's/\.[a-z]*$//')_shot.png" 2>/dev/null
  return 1
}

start_xvfb()
{
  skip_without_xvfb
  xvfb_dir=$(mktemp -d)
  # Xvfb picks a free display number itself and writes it to fd 3, so tests
  # running side by side never race for one; -noreset keeps it from
  # restarting (and refusing clients for a moment) when its last client leaves.
  # XVFB_SCREEN: a larger screen for editors drawn at a scale.
  Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 "${XVFB_SCREEN:-1280x800x24}" 3>"$xvfb_dir/display" \
    >"$xvfb_dir/log" 2>&1 &
  xvfb_pid=$!
  trap stop_xvfb EXIT
  for _ in $(seq 1 200); do
    if [ -s "$xvfb_dir/display" ]; then
      DISPLAY=":$(tr -d '[:space:]' <"$xvfb_dir/display")"
      export DISPLAY
      if xdpyinfo >/dev/null 2>&1; then
        return 0
      fi
    fi
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
      break
    fi
    sleep 0.05
  done
  echo "FAIL: Xvfb did not start"
  cat "$xvfb_dir/log"
  exit 1
}

stop_xvfb()
{
  if [ -n "${xvfb_pid:-}" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$xvfb_dir"
}
