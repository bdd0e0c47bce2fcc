#!/bin/bash
# The LV2 tools of Debian run on the built bundle, found through a search path
# of the test's own (the bundle beside the system's LV2 specifications), never
# the home folder's.
#
#   lv2_tools.sh lv2ls|lv2info|validate|bench|jalv|jalv_ui BUNDLE
set -u
mode=$1
bundle=$2
uri=https://tamberlund.com/plugins/orbisyn

work=$(mktemp -d)
jack_pid=
jalv_pid=
cleanup()
{
  [[ -n $jalv_pid ]] && kill "$jalv_pid" 2>/dev/null && wait "$jalv_pid" 2>/dev/null
  [[ -n $jack_pid ]] && kill "$jack_pid" 2>/dev/null && wait "$jack_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/lv2"
ln -s "$bundle" "$work/lv2/Orbisyn.lv2"
export LV2_PATH="$work/lv2:/usr/lib/lv2"

fail() { echo "FAIL: $*"; exit 1; }
need() { command -v "$1" >/dev/null 2>&1 || { echo "SKIP: $1 not installed"; exit 77; }; }

# A JACK server of this test's own, on the dummy driver.
start_jack()
{
  export JACK_DEFAULT_SERVER="orbisyn-lv2-$$"
  export JACK_NO_AUDIO_RESERVATION=1
  jackd --no-realtime -d dummy -r 44100 -p 512 > "$work/jackd.log" 2>&1 &
  jack_pid=$!
  sleep 1
  kill -0 "$jack_pid" 2>/dev/null || fail "jackd did not start: $(cat "$work/jackd.log")"
}

case $mode in
  lv2ls)
    need lv2ls
    lv2ls | grep -qxF "$uri" || fail "lv2ls does not list $uri"
    ;;
  lv2info)
    need lv2info
    lv2info "$uri" > "$work/info" 2>&1 || fail "lv2info failed: $(cat "$work/info")"
    grep -q "Name: *Orbisyn$" "$work/info" || fail "no name"
    grep -q "Class: *Instrument" "$work/info" || fail "not an instrument"
    grep -q "Has latency: *no" "$work/info" || fail "latency"
    grep -q "Required Features: *http://lv2plug.in/ns/ext/urid#map" "$work/info" || fail "urid:map not required"
    grep -q "state#interface" "$work/info" || fail "no state interface"
    # Two audio outputs, the MIDI input and 38 controls: ports 0 to 40.
    grep -q "Port 40:" "$work/info" && ! grep -q "Port 41:" "$work/info" || fail "not 41 ports"
    grep -q "Symbol: *master_volume" "$work/info" || fail "no master_volume port"
    grep -q "Designation: *http://lv2plug.in/ns/lv2core#control" "$work/info" || fail "MIDI input not lv2:control"
    presets=$(sed -n '/Presets:/,/Port 0:/p' "$work/info" | grep -cE '^\s+(Ferroquin|Brisvendel) \|')
    [[ $presets -eq 23 ]] || fail "$presets presets listed, not 23"
    ;;
  validate)
    need lv2_validate
    need sord_validate
    lv2_validate "$bundle"/*.ttl > "$work/validate" 2>&1
    cat "$work/validate"
    grep -q "Found 0 errors" "$work/validate" || fail "lv2_validate found errors"
    ! grep -qE "^(error|warning)" "$work/validate" || fail "lv2_validate reported something"
    ;;
  bench)
    need lv2bench
    out=$(lv2bench -b 512 -n 88200 "$uri" 2>&1) || fail "lv2bench failed: $out"
    echo "$out"
    grep -qF "$uri" <<< "$out" || fail "lv2bench did not run the plug-in"
    ;;
  jalv)
    need jalv
    need jackd
    start_jack
    { sleep 2; echo "presets"; sleep 0.5; echo "preset $uri/preset/1"; sleep 1; echo "controls"; sleep 0.5; } |
      timeout 30 jalv -n orbisyn-test "$uri" > "$work/jalv.log" 2>&1
    rc=$?
    cat "$work/jalv.log"
    [[ $rc -eq 0 ]] || fail "jalv ended with $rc"
    grep -q "Block length: *512" "$work/jalv.log" || fail "jalv did not instantiate the plug-in"
    n=$(grep -cF "$uri/preset/" "$work/jalv.log")
    [[ $n -ge 23 ]] || fail "jalv lists $n presets"
    # Ferra Bass closes the filter to 20 Hz.
    grep -qE "^filter_cutoff = 20\.0+$" "$work/jalv.log" || fail "the preset did not reach the ports"
    ;;
  jalv_ui)
    # The editor embedded in jalv's GTK window on a private X server: the
    # host gives it its parent and its size, and the editor draws into it.
    need jalv.gtk3
    need jackd
    need import
    source "$(dirname "$0")/../x11/xvfb.sh"
    start_xvfb
    trap 'stop_xvfb; cleanup' EXIT
    start_jack
    jalv.gtk3 "$uri" > "$work/jalv.log" 2>&1 &
    jalv_pid=$!
    editor=
    for _ in $(seq 1 200); do
      # The deepest window of the editor's size is the editor's own.
      editor=$(xwininfo -root -tree 2>/dev/null | awk '/ 896x448\+/ { id = $1 } END { print id }')
      if [[ -n $editor ]] && [[ $(xwininfo -root -tree | grep -c ' 896x448+') -ge 2 ]]; then
        break
      fi
      editor=
      sleep 0.05
    done
    [[ -n $editor ]] || fail "no editor window in jalv: $(cat "$work/jalv.log"; xwininfo -root -tree)"
    colours=0
    for _ in $(seq 1 100); do
      if import -window "$editor" "$work/editor.png" 2>/dev/null; then
        colours=$(convert "$work/editor.png" -format %k info:)
        [[ $colours -gt 16 ]] && break
      fi
      sleep 0.05
    done
    [[ $colours -gt 16 ]] || fail "the editor window shows $colours colours"
    kill -0 "$jalv_pid" 2>/dev/null || fail "jalv ended: $(cat "$work/jalv.log")"
    ;;
  *)
    echo "usage: $0 lv2ls|lv2info|validate|bench|jalv BUNDLE" >&2
    exit 2
    ;;
esac
echo PASS
