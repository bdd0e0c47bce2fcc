#!/usr/bin/env bash
# End-to-end checks of the orbisyn host program, one scenario per call:
#   host_e2e.sh SCENARIO ORBISYN PLUGIN FAKE_DIR WORK_DIR
# MIDI and preset files are made here; nothing is fetched.
set -u
scenario=$1 orbisyn=$2 plugin=$3 fakes=$4 work=$5
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

fail() { echo "FAIL ($scenario): $*" >&2; exit 1; }

# run ARGS...: runs orbisyn; leaves rc, out and err.
run() {
  "$orbisyn" "$@" >out.txt 2>err.txt
  rc=$?
  out=$(cat out.txt)
  err=$(cat err.txt)
}
run_ok() { run "$@"; [ "$rc" -eq 0 ] || fail "orbisyn $* exited $rc: $err"; }
contains() { grep -qF -- "$2" <<<"$1" || fail "output lacks \"$2\""; }

# expect_error TEXT ARGS...: exit code 1 and exactly one line on stderr holding TEXT.
expect_error() {
  local text=$1; shift
  run "$@"
  [ "$rc" -eq 1 ] || fail "orbisyn $* exited $rc, expected 1"
  [ "$(wc -l <err.txt)" -eq 1 ] || fail "orbisyn $* wrote $(wc -l <err.txt) lines to stderr: $err"
  grep -q '^orbisyn: ' err.txt || fail "error line lacks the program name: $err"
  grep -qF -- "$text" err.txt || fail "error line lacks \"$text\": $err"
}

# The RMS of a channel (left or right) from render's summary.
rms() { awk -v ch="$1" '$1 == ch { for (i = 1; i <= NF; ++i) if ($i == "RMS") print $(i + 1) }' out.txt; }
nonzero() { awk -v x="$1" 'BEGIN { exit !(x + 0 > 0) }' || fail "RMS is $1"; }
close_to() { awk -v a="$1" -v b="$2" -v tol="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= tol * (a > b ? a : b)) }' ||
  fail "$1 and $2 differ by more than $3 relative"; }

# The output lines of render's summary, and a WAV file's channel count.
summary_lines() { grep -c -E '^  (left |right|output [0-9]+)  peak ' out.txt; }
wav_channels() { od -An -tu2 -j22 -N2 "$1" | tr -d ' '; }
# pixel PNG X Y: the colour there, as srgb(R,G,B).
pixel() { convert "$1" -format "%[pixel:p{$2,$3}]" info:; }

# A section of info/load output: the lines after the heading, up to a blank line.
section() { awk -v head="$2" 'index($0, head) == 1 { on = 1; next } on && NF == 0 { exit } on' <<<"$1"; }
names() { sed -E 's/^ *[0-9]+  //'; }

# Format 1 at 480 ticks per quarter: track 0 sets 120 BPM and 240 BPM from
# tick 960; track 1 plays notes up to tick 1920, which is 1.5 s.
write_song() {
  printf 'MThd\x00\x00\x00\x06\x00\x01\x00\x02\x01\xe0' >"$1"
  printf 'MTrk\x00\x00\x00\x13\x00\xff\x51\x03\x07\xa1\x20\x87\x40\xff\x51\x03\x03\xd0\x90\x00\xff\x2f\x00' >>"$1"
  printf 'MTrk\x00\x00\x00\x1d\x00\x90\x3c\x64\x00\x40\x5a\x87\x40\x80\x3c\x00\x00\x40\x00\x83\x60\x90\x43\x64\x83\x60\x80\x43\x00\x00\xff\x2f\x00' >>"$1"
}

case $scenario in
info)
  run_ok --plugin "$plugin" info
  for text in Orbisyn Tamberlund "'FerO'" "Oscillator 1 waveform" "Modulation envelope velocity sensitivity" \
    "8000.00" "off" "38 parameters:" "128 programs" "synth" "Ferroquin | Purple is a Color"; do
    contains "$out" "$text"
  done
  [ "$(section "$out" "38 parameters:" | wc -l)" -eq 38 ] || fail "not 38 parameter lines"
  [ "$(section "$out" "128 programs" | wc -l)" -eq 128 ] || fail "not 128 program lines"
  contains "$(section "$out" "128 programs" | head -1)" "Init"
  ;;
render_demo)
  run_ok --plugin "$plugin" render -o demo.wav
  [ -s demo.wav ] || fail "no demo.wav"
  left=$(rms left) && nonzero "$left"
  nonzero "$(rms right)"
  run_ok --plugin "$plugin" render -o demo64.wav --double --format double
  contains "$out" "64-bit float"
  close_to "$(rms left)" "$left" 1e-4
  # Every voice mode (polyphonic, monophonic, legato) plays the demo audibly.
  for mode in 0 0.5 1; do
    run_ok --plugin "$plugin" render -o mode.wav --param "Voice mode=$mode"
    nonzero "$(rms left)"
    [ "$(rms left)" = "$(rms right)" ] || fail "channels differ in voice mode $mode"
  done
  ;;
render_midi)
  write_song song.mid
  # --param takes one value, so the MIDI file after it stays the positional.
  run_ok --plugin "$plugin" render --param "Filter cutoff=0.5" song.mid -o song.wav --rate 48000 --block 100 \
    --tail 1 --program "ferroquin | super strings"
  contains "$out" "120001 frames" # the last event at 1.5 s, then one second
  nonzero "$(rms left)"
  expect_error "no program" --plugin "$plugin" render song.mid -o x.wav --program "No such program"
  expect_error "normalized" --plugin "$plugin" render song.mid -o x.wav --param 13=1.5
  expect_error "normalized" --plugin "$plugin" render song.mid -o x.wav --param 13=nan
  [ ! -e x.wav ] || fail "a failed render left x.wav"
  ;;
bad_midi)
  write_song song.mid
  head -c 40 song.mid >bad.mid
  expect_error "bad.mid: truncated track chunk" --plugin "$plugin" render bad.mid -o bad.wav
  [ ! -e bad.wav ] || fail "a failed render left bad.wav"
  printf 'just text, no MIDI' >text.mid
  expect_error "text.mid: not a Standard MIDI File" --plugin "$plugin" render text.mid -o bad.wav
  expect_error "missing.mid" --plugin "$plugin" render missing.mid -o bad.wav
  ;;
not_a_plugin)
  printf 'not a library' >text.so
  for lib in "$fakes/fake_returns_null.so" "$fakes/fake_wrong_magic.so" "$fakes/fake_no_entry.so" text.so missing.so; do
    expect_error "is not a VST 2.4 plug-in: " --plugin "$lib" info
    contains "$err" "$lib"
  done
  run_ok --plugin "$fakes/fake_main_only.so" info
  contains "$out" "Fake synth"
  ;;
preset_round_trip)
  run_ok --plugin "$plugin" info
  section "$out" "128 programs" | names | cut -c1-27 >expected_names.txt
  run_ok --plugin "$plugin" save bank.fxb
  [ "$(stat -c %s bank.fxb)" -eq $((156 + 128 * (56 + 4 * 38))) ] || fail "bank.fxb has the wrong size"
  run_ok --plugin "$plugin" load bank.fxb
  section "$out" "128 programs" | names >loaded_names.txt
  diff expected_names.txt loaded_names.txt >&2 || fail "program names differ after the bank round trip"

  run_ok --plugin "$plugin" save p.fxp --program 6 --param 13=0.25
  run_ok --plugin "$plugin" load p.fxp
  grep -Eq '^ +13  Filter cutoff .* 0\.250000$' out.txt || fail "parameter 13 not restored: $out"

  # Normalized values travel as floats, so the audio matches within a tolerance.
  run_ok --plugin "$plugin" render -o direct.wav --program 6
  direct=$(rms left)
  run_ok --plugin "$plugin" render -o loaded.wav --preset bank.fxb --program 6
  close_to "$(rms left)" "$direct" 1e-3
  ;;
chunk_round_trip)
  run_ok --plugin "$plugin" info --program 6 --param 13=0.3
  section "$out" "38 parameters:" >expected_params.txt
  run_ok --plugin "$plugin" save p.chunk --chunk --program 6 --param 13=0.3
  [ "$(stat -c %s p.chunk)" -eq 312 ] || fail "the program chunk is not 312 bytes"
  run_ok --plugin "$plugin" load p.chunk --chunk
  contains "$out" "answered 1"
  section "$out" "38 parameters:" >loaded_params.txt
  diff expected_params.txt loaded_params.txt >&2 || fail "parameters differ after the chunk round trip"

  run_ok --plugin "$plugin" info
  section "$out" "128 programs" | names >expected_names.txt
  run_ok --plugin "$plugin" save b.chunk --chunk --bank
  run_ok --plugin "$plugin" load b.chunk --chunk --bank
  contains "$out" "answered 1"
  section "$out" "128 programs" | names >loaded_names.txt
  diff expected_names.txt loaded_names.txt >&2 || fail "whole program names differ after the bank chunk round trip"
  ;;
bad_preset)
  run_ok --plugin "$plugin" save bank.fxb
  head -c 5000 bank.fxb >cut.fxb
  expect_error "cut.fxb: size field" --plugin "$plugin" load cut.fxb
  run_ok --plugin "$fakes/fake_working.so" save fake.fxb
  expect_error "'TstF'" --plugin "$plugin" load fake.fxb
  expect_error "fake.fxb" --plugin "$plugin" render -o never.wav --preset fake.fxb
  [ ! -e never.wav ] || fail "a failed render left never.wav"
  ;;
render_limits)
  # 44 bytes: one tick per quarter at the slowest tempo, and a note 2^28 - 1
  # ticks in, 142 years later.
  printf 'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x01MTrk\x00\x00\x00\x16' >long.mid
  printf '\x00\xff\x51\x03\xff\xff\xff\xff\xff\xff\x7f\x90\x3c\x64\x00\x80\x3c\x00\x00\xff\x2f\x00' >>long.mid
  [ "$(stat -c %s long.mid)" -eq 44 ] || fail "long.mid is not 44 bytes"
  expect_error "long.mid: the render would last 1251000 hours" --plugin "$plugin" render long.mid -o long.wav
  expect_error "/dev/zero: larger than 64 MiB" --plugin "$plugin" render /dev/zero -o zero.wav
  [ ! -e long.wav ] && [ ! -e zero.wav ] || fail "a refused render left a WAV file"

  # A render or save that fails on the way leaves the earlier file as it was.
  printf '#!/bin/sh\ntrap "" XFSZ\nulimit -f 1\nexec "%s" "$@"\n' "$orbisyn" >limited.sh && chmod +x limited.sh
  echo "an earlier render" >keep.wav
  echo "an earlier bank" >keep.fxb
  full=$orbisyn orbisyn=./limited.sh
  expect_error "keep.wav: " --plugin "$plugin" render -o keep.wav
  expect_error "keep.fxb: " --plugin "$plugin" save keep.fxb
  orbisyn=$full
  [ "$(cat keep.wav)" = "an earlier render" ] || fail "a failed render changed keep.wav"
  [ "$(cat keep.fxb)" = "an earlier bank" ] || fail "a failed save changed keep.fxb"
  [ -z "$(find . -name '.*.tmp')" ] || fail "a failed write left a temporary file"
  run_ok --plugin "$plugin" render -o keep.wav --tail 0.1
  [ "$(head -c 4 keep.wav)" = RIFF ] || fail "a finished render did not replace keep.wav"
  run_ok --plugin "$plugin" render -o /dev/null --tail 0.1
  [ -c /dev/null ] || fail "/dev/null is no longer a device"
  ;;
bench)
  # What the measurements say is not checked here, only that each is made and
  # reported as a number; the plug-ins differ, so the fake one is the second.
  fake=$fakes/fake_working.so
  run_ok --plugin "$plugin" bench --seconds 0.05 --repeats 2 --instances 2 --program 6 --vs "$fake" --vs-param 0=0.5
  for text in "Orbisyn (" "Fake synth (" "1 instance:" "2 threads:" "2 processes:" "threads / processes:" \
    "Orbisyn / Fake synth: 1 instance "; do
    contains "$out" "$text"
  done
  [ "$(grep -c 'x one instance (median; ' out.txt)" -eq 4 ] || fail "not four scaling lines: $out"
  ! grep -Eqw 'nan|-nan|inf' out.txt || fail "a figure is not a number: $out"
  # The first CPU this test may run on (it may be started with taskset).
  cpu=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*\([0-9]*\).*/\1/p' /proc/self/status)
  run_ok --plugin "$plugin" bench --seconds 0.05 --repeats 1 --cpu "${cpu:-0}"
  contains "$out" "one instance on CPU ${cpu:-0}"
  contains "$out" "1 instance:"
  ! grep -q "threads" out.txt || fail "one instance measured on threads: $out"
  expect_error "missing.so is not a VST 2.4 plug-in" --plugin "$plugin" bench --seconds 0.05 --vs missing.so
  expect_error "no program nope" --plugin "$plugin" bench --seconds 0.05 --instances 2 --vs "$fake" --vs-program nope
  # A plug-in not written here, where Debian's is installed. Its own leaks
  # are not this program's, so a leak-checking build does not look for them.
  # (A Linux plug-in, so not for the Windows host.)
  amsynth=/usr/lib/vst/amsynth_vst.so
  if [ -e "$amsynth" ] && [ -z "${ORBISYN_E2E_WINDOWS:-}" ]; then
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
      run_ok --plugin "$plugin" bench --seconds 0.05 --repeats 1 --instances 2 --vs "$amsynth"
    contains "$out" "Orbisyn / amsynth: 1 instance "
  fi
  ;;
noisy_plugin)
  # A plug-in printing on both standard streams, words a host's own output or
  # its workers' replies could be taken for: the host's stdout holds only its
  # own text, the noise goes to stderr, and the bench's workers still reply.
  noisy=$fakes/fake_noisy.so
  run_ok --plugin "$noisy" info
  ! grep -q "noise\|^ready" out.txt || fail "the plug-in's text is on stdout: $out"
  grep -q "noise from the plug-in" err.txt || fail "the plug-in's text is not on stderr: $err"
  contains "$out" "Effect name:      Fake synth"
  run_ok --plugin "$noisy" render -o noisy.wav --tail 0.1
  ! grep -q "noise\|^ready" out.txt || fail "the plug-in's text is on stdout: $out"
  run_ok --plugin "$plugin" bench --seconds 0.05 --repeats 1 --instances 2 --program 6 --vs "$noisy"
  contains "$out" "Orbisyn / Fake synth: 1 instance "
  ! grep -q "noise" out.txt || fail "the plug-in's text is on stdout: $out"
  ;;
stdout_errors)
  # Standard output that cannot be written, or is closed, fails the command;
  # with stdout closed, no file the host opens takes its place.
  "$orbisyn" --plugin "$plugin" info >/dev/full 2>err.txt && fail "info to a full device exited 0"
  grep -q '^orbisyn: standard output: ' err.txt || fail "no standard output error: $(cat err.txt)"
  "$orbisyn" --plugin "$plugin" info >&- 2>err.txt && fail "info with stdout closed exited 0"
  "$orbisyn" --plugin "$plugin" render -o closed.wav --tail 0.1 >&- 2>err.txt
  [ -s closed.wav ] || fail "the render with stdout closed wrote no WAV file"
  ! grep -q "^Wrote" closed.wav || fail "the host's report landed in the WAV file"
  ;;
misuse)
  # Every misuse of the command line is one error line and exit code 1; NaN
  # and infinities are outside every range.
  while IFS='|' read -r text args; do
    read -ra words <<<"$args"
    expect_error "$text" --plugin "$plugin" "${words[@]}"
  done <<'CASES'
frobnicate: not a command|frobnicate
render: --output is required|render
render: --tail: value nan|render -o x.wav --tail nan
render: --tail: value inf|render -o x.wav --tail inf
render: --rate: |render -o x.wav --rate 5
render: The following argument was not expected: --bogus|render -o x.wav --bogus
render: --format: |render -o x.wav --format wav
bench: --seconds: value nan|bench --seconds nan
bench: --notes: |bench --notes x
info: The following argument was not expected: extra|info extra
save: file is required|save
CASES
  expect_error "no command" --plugin "$plugin"
  expect_error "--plugin: " info --plugin
  [ ! -e x.wav ] || fail "a refused command line left x.wav"
  run_ok --plugin "$plugin" render --help
  contains "$out" "--tail"
  ;;
edit_write_error)
  # The note player writes on a thread of its own; a WAV file that may not
  # grow past 1 KiB fails there, and the failure is reported like any other.
  . "$here/../x11/xvfb.sh"
  start_xvfb
  printf '#!/bin/sh\ntrap "" XFSZ\nulimit -f 1\nexec "%s" "$@"\n' "$orbisyn" >limited.sh && chmod +x limited.sh
  orbisyn=./limited.sh
  expect_error "note.wav: " --plugin "$plugin" edit --note 60 --seconds 1 --out note.wav
  ;;
chunk_zero)
  # A plug-in that answers 0 to set-chunk after applying the chunk, as many
  # do, loads its own presets and chunks back.
  fake=$fakes/fake_chunk_zero.so
  run_ok --plugin "$fake" save p.fxp --param 2=0.625
  run_ok --plugin "$fake" load p.fxp
  grep -Eq '^ +2  .* 0\.625000$' out.txt || fail "parameter 2 not restored from p.fxp: $out"
  run_ok --plugin "$fake" save b.fxb --program 3 --param 0=0.125
  run_ok --plugin "$fake" load b.fxb
  run_ok --plugin "$fake" render -o x.wav --preset p.fxp --tail 0.01
  run_ok --plugin "$fake" save p.chunk --chunk --param 2=0.625
  run_ok --plugin "$fake" load p.chunk --chunk
  contains "$out" "answered 0"
  grep -Eq '^ +2  .* 0\.625000$' out.txt || fail "parameter 2 not restored from p.chunk: $out"
  ;;
wide_plugin)
  # 98 outputs, as a multi-output sampler has: every one written and summed
  # up, or those --channels names, in its order.
  wide=$fakes/fake_wide.so
  run_ok --plugin "$wide" info
  contains "$out" "Outputs:          98"
  run_ok --plugin "$wide" render -o all.wav --tail 0.01
  contains "$out" "98 channels"
  [ "$(summary_lines)" -eq 98 ] || fail "not 98 summary lines: $out"
  [ "$(wav_channels all.wav)" -eq 98 ] || fail "all.wav has $(wav_channels all.wav) channels"
  grep -q '^  output 98  peak 0.382812 ' out.txt || fail "output 98 is not at 98/256: $out"
  run_ok --plugin "$wide" render -o some.wav --tail 0.01 --channels 97-98,3
  [ "$(wav_channels some.wav)" -eq 3 ] || fail "some.wav has $(wav_channels some.wav) channels"
  [ "$(grep -E '^  output ' out.txt | awk '{ print $2 }' | tr '\n' ' ')" = "97 98 3 " ] ||
    fail "the channels are not 97, 98 and 3 in that order: $out"
  grep -q '^  output 3  peak 0.011719 ' out.txt || fail "output 3 is not at 3/256: $out"
  expect_error "--channels 99: the plug-in's outputs are 1 to 98" --plugin "$wide" render -o x.wav --channels 99
  expect_error "output 2 is chosen twice" --plugin "$wide" render -o x.wav --channels 1-3,2
  expect_error "expected output numbers" --plugin "$wide" render -o x.wav --channels 1,,2
  expect_error "a range runs upwards" --plugin "$wide" render -o x.wav --channels 5-2
  [ ! -e x.wav ] || fail "a refused render left x.wav"
  ;;
effect_input)
  # An effect renders its input file; without one it is told on stderr that
  # it renders silence into the effect.
  effect=$fakes/fake_effect.so
  run_ok --plugin "$plugin" render -o source.wav --tail 0.1
  source_left=$(rms left) source_right=$(rms right)
  frames=$(grep -o '[0-9]* frames' out.txt)
  run_ok --plugin "$effect" render -o silent.wav --tail 0.1
  grep -q "^orbisyn: note: .*2 audio inputs.*renders silence into them" err.txt || fail "no note of the silence: $err"
  [ "$(rms left)" = "0.000000" ] || fail "silence in gave $(rms left)"
  run_ok --plugin "$effect" render --input source.wav -o through.wav --tail 0
  ! grep -q "note" err.txt || fail "a note with an input of the inputs' channels: $err"
  contains "$out" "$frames"
  [ "$(rms left)" = "$source_left" ] && [ "$(rms right)" = "$source_right" ] ||
    fail "the effect's output is not its input: $out"
  # A mono file plays into both inputs, and the render runs at its rate.
  run_ok --plugin "$fakes/fake_wide.so" render -o mono.wav --channels 3 --rate 48000 --tail 0.05
  [ "$(wav_channels mono.wav)" -eq 1 ] || fail "mono.wav has $(wav_channels mono.wav) channels"
  run_ok --plugin "$effect" render --input mono.wav -o both.wav --tail 0
  contains "$out" "at 48000 Hz"
  grep -q "plays into every input" err.txt || fail "no note of the mono file: $err"
  grep -q '^  left   peak 0.011719 ' out.txt && grep -q '^  right  peak 0.011719 ' out.txt ||
    fail "the mono file did not reach both inputs: $out"
  expect_error "mono.wav: the file is at 48000 Hz, not the --rate 44100 Hz" --plugin "$effect" render \
    --input mono.wav -o x.wav --rate 44100
  expect_error "mono.wav: the plug-in has no audio inputs" --plugin "$plugin" render --input mono.wav -o x.wav
  expect_error "missing.wav" --plugin "$effect" render --input missing.wav -o x.wav
  [ ! -e x.wav ] || fail "a refused render left x.wav"
  run_ok --plugin "$plugin" render --help
  contains "$out" "--input"
  contains "$out" "--channels"
  ;;
plugin_locale)
  # A plug-in that switches the process to a locale with a decimal comma
  # changes neither the host's printed numbers nor how it reads them.
  if [ -z "${ORBISYN_E2E_WINDOWS:-}" ] && ! locale -a 2>/dev/null | grep -qix 'de_DE.utf-\?8'; then
    echo "SKIP: no de_DE.UTF-8 locale"
    exit 77
  fi
  comma=$fakes/fake_locale.so
  run_ok --plugin "$comma" info
  grep -Eq '^ +0  Gain .* 0\.500000$' out.txt || fail "parameter 0 not printed with a point: $out"
  run_ok --plugin "$comma" render -o comma.wav --tail 0.1
  grep -Eq '^  left   peak [0-9]+\.[0-9]{6} \(-?[0-9]+\.[0-9]{2} dBFS\)' out.txt || fail "the summary: $out"
  grep -Eq '^Wrote comma.wav: [0-9]+ frames \([0-9]+\.[0-9]{2} s\)' out.txt || fail "the length: $out"
  ! grep -q '[0-9],[0-9]' out.txt || fail "a number with a decimal comma: $out"
  # Reading: on Linux the host's thread keeps its own locale. (On Windows a
  # plug-in sharing the host's C runtime switches the very thread it is
  # called on.)
  if [ -z "${ORBISYN_E2E_WINDOWS:-}" ]; then
    run_ok --plugin "$comma" info --param 1=0.75
    grep -Eq '^ +1  Brightness .* 0\.750000$' out.txt || fail "--param 1=0.75 not read: $out"
  fi
  ;;
editor_window)
  # A plug-in's editor without the editor probe, which tells its size only
  # once it is open: snapshot captures it from a window on the display, edit
  # opens it whatever its outputs (six) in a window of the size it tells.
  . "$here/../x11/xvfb.sh"
  skip_without_xvfb
  command -v convert >/dev/null || fail "convert not installed (imagemagick)"
  ed=$fakes/fake_editor.so
  unset DISPLAY
  expect_error "cannot open the X display" --plugin "$ed" snapshot --out none.png
  [ ! -e none.png ] || fail "a snapshot without a display left none.png"
  start_xvfb
  run_ok --plugin "$ed" snapshot --out shot.png --param 0=0.25
  contains "$out" "wrote shot.png (120 x 80)"
  grep -Eq '^ +0  Gain .* 0\.250000$' out.txt || fail "no parameters after the snapshot: $out"
  for spot in "5 5 srgb(255,0,0)" "20 20 srgb(0,255,0)" "100 70 srgb(0,0,255)" "119 0 srgb(0,0,255)"; do
    read -r x y colour <<<"$spot"
    [ "$(pixel shot.png "$x" "$y")" = "$colour" ] || fail "pixel $x,$y is $(pixel shot.png "$x" "$y"), not $colour"
  done
  expect_error "--click needs an editor" --plugin "$ed" snapshot --out none.png --click 5,5
  "$orbisyn" --plugin "$ed" edit --seconds 60 --print-params >edit.out 2>edit.err &
  edit_pid=$!
  id=
  for _ in $(seq 1 200); do
    id=$(sed -n 's/^window \(0x[0-9a-f]*\)$/\1/p' edit.out)
    [ -n "$id" ] && xwininfo -id "$id" 2>/dev/null | grep -q -- '-geometry 120x80' && break
    sleep 0.05
  done
  xwininfo -id "$id" 2>/dev/null | grep -q -- '-geometry 120x80' ||
    { kill "$edit_pid"; fail "no 120 x 80 editor window: $(cat edit.out edit.err)"; }
  kill -TERM "$edit_pid"
  wait "$edit_pid" || fail "edit exited $?: $(cat edit.err)"
  grep -Eq '^ +0  Gain .* 0\.500000$' edit.out || fail "edit printed no parameters: $(cat edit.out)"
  ;;
# --- Hostile files and values on the command line --------------------------
hostile_files)
  # An output that is one of the inputs, by any name, is refused before
  # anything is written.
  write_song io.mid
  cp io.mid io.orig
  run_ok --plugin "$plugin" save io.fxp
  cp io.fxp io.fxp.orig
  expect_error "io.mid: the output is the input file" --plugin "$plugin" render io.mid -o io.mid
  expect_error "the output is the input file" --plugin "$plugin" render io.mid -o ./io.mid
  expect_error "the output is the input file" --plugin "$plugin" render io.mid -o io.fxp --preset io.fxp
  if [ -z "${ORBISYN_E2E_WINDOWS:-}" ]; then
    ln io.mid hard.mid && ln -s io.mid soft.mid
    expect_error "the output is the input file" --plugin "$plugin" render io.mid -o hard.mid
    expect_error "the output is the input file" --plugin "$plugin" render soft.mid -o io.mid
    expect_error "the output is the input file" --plugin "$plugin" render -o "$plugin"
  fi
  cmp -s io.mid io.orig && cmp -s io.fxp io.fxp.orig || fail "a refused render changed its input"
  run_ok --plugin "$plugin" render io.mid -o io.wav --tail 0.1

  # Values are normalized plain decimals: no hexadecimal, nothing subnormal.
  for value in 0x1p-1074 0x0.8p1 1e-400 1e-39 0.5x; do
    expect_error "written in decimal" --plugin "$plugin" render -o x.wav --param "0=$value"
  done
  expect_error "--tail: value 0x1p1" --plugin "$plugin" render -o x.wav --tail 0x1p1
  [ ! -e x.wav ] || fail "a refused value left x.wav"

  # A program name of 28 bytes without a NUL is a malformed file.
  cp io.fxp noname.fxp
  printf 'x%.0s' {1..28} | dd of=noname.fxp bs=1 seek=28 conv=notrunc 2>/dev/null
  expect_error "noname.fxp: malformed program name" --plugin "$plugin" load noname.fxp
  printf '\0' | dd of=noname.fxp bs=1 seek=55 conv=notrunc 2>/dev/null
  run_ok --plugin "$plugin" load noname.fxp

  # 4 Mi note-ons and one more (delta 64 ticks, note 64, velocity 64 under
  # running status) are refused in one line naming the file and why.
  count=$((4194304 + 1))
  bytes=$((4 + 3 * (count - 1) + 4))
  {
    printf 'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xe0MTrk'
    printf "\\x$(printf %02x $((bytes >> 24 & 255)))\\x$(printf %02x $((bytes >> 16 & 255)))"
    printf "\\x$(printf %02x $((bytes >> 8 & 255)))\\x$(printf %02x $((bytes & 255)))"
    printf '\x00\x90\x40\x40'
    head -c $((3 * (count - 1))) /dev/zero | tr '\0' '@'
    printf '\x00\xff\x2f\x00'
  } >notes.mid
  expect_error "notes.mid: more than 4194304 events" --plugin "$plugin" render notes.mid -o notes.wav

  # A snapshot that cannot be written says why, in one line of its own.
  mkdir adir
  expect_error "orbisyn: adir: " --plugin "$plugin" snapshot --out adir
  ! grep -q "libpng" err.txt || fail "libpng printed: $err"
  if [ -z "${ORBISYN_E2E_WINDOWS:-}" ]; then
    expect_error "orbisyn: adir: Is a directory" --plugin "$plugin" snapshot --out adir
    expect_error "/dev/full: No space left on device" --plugin "$plugin" snapshot --out /dev/full
    ! grep -q "libpng" err.txt || fail "libpng printed: $err"

    # A link that names no file yet: the file is made at its target.
    mkdir out && ln -s out/made.wav dangling.wav
    run_ok --plugin "$plugin" render -o dangling.wav --tail 0.1
    [ -L dangling.wav ] || fail "the link was replaced"
    [ "$(head -c 4 out/made.wav)" = RIFF ] || fail "the link's target was not made"
  fi
  [ -z "$(find . -name '.*.tmp')" ] || fail "a temporary file was left"
  ;;
interrupted_render)
  # A render ended by a signal leaves no temporary file, keeps the earlier
  # output and ends by that signal. The render is long (an hour of tail), so
  # the signal comes in the middle of writing; SIGINT is set back to its
  # default, which a shell's background job would otherwise ignore.
  echo "an earlier render" >long.wav
  for sig in INT TERM HUP; do
    env --default-signal=INT "$orbisyn" --plugin "$plugin" render -o long.wav --tail 3600 >out.txt 2>err.txt &
    pid=$!
    for _ in $(seq 300); do
      [ -n "$(find . -name '.long.wav.*.tmp' -size +100k)" ] && break
      sleep 0.1
    done
    [ -n "$(find . -name '.long.wav.*.tmp')" ] || { kill -KILL "$pid"; fail "no temporary file while rendering"; }
    kill -s "$sig" "$pid"
    wait "$pid"
    rc=$?
    [ "$rc" -eq $((128 + $(kill -l "$sig"))) ] || fail "SIG$sig: exit status $rc, not the signal's"
    [ -z "$(find . -name '.*.tmp')" ] || fail "SIG$sig left a temporary file"
    [ "$(cat long.wav)" = "an earlier render" ] || fail "SIG$sig changed long.wav"
  done
  ;;
clap)
  # The CLAP module beside the VST 2.4 library, loaded by the same commands:
  # the same parameters and texts, the same state bytes, the same samples.
  clap=${plugin%.*}.clap
  samples() {
    local offset
    offset=$(LC_ALL=C grep -obUa 'data' "$1" | head -n1 | cut -d: -f1)
    [ -n "$offset" ] || fail "$1 has no data chunk"
    tail -c +$((offset + 9)) "$1"
  }
  run_ok --plugin "$clap" info --param 13=0.3 --param "Oscillator mix=0.25"
  for text in "Format:           CLAP 1." "ID:               com.tamberlund.orbisyn" "Name:             Orbisyn" \
    "Vendor:           Tamberlund" "Features:         instrument, synthesizer, stereo" "Output: 2 channels, main, 64-bit" \
    "dialects CLAP MIDI, preferred MIDI" "Latency:          0"; do
    contains "$out" "$text"
  done
  section "$out" "38 parameters:" >clap_params.txt
  run_ok --plugin "$plugin" info --param 13=0.3 --param "Oscillator mix=0.25"
  section "$out" "38 parameters:" >vst_params.txt
  [ "$(wc -l <clap_params.txt)" -eq 38 ] || fail "the CLAP listing has not 38 parameters"
  diff vst_params.txt clap_params.txt >&2 || fail "the parameters and their texts differ between the formats"

  # The CLAP state is the bank chunk; either format reads the other's.
  run_ok --plugin "$plugin" save vst.chunk --chunk --bank --param 13=0.3
  run_ok --plugin "$clap" save clap.chunk --chunk --param 13=0.3
  cmp -s vst.chunk clap.chunk || fail "the CLAP state is not the VST 2.4 bank chunk"
  run_ok --plugin "$clap" load vst.chunk --chunk
  contains "$out" "answered 1"
  section "$out" "38 parameters:" >loaded_params.txt
  run_ok --plugin "$plugin" info --param 13=0.3
  section "$out" "38 parameters:" >expected_params.txt
  diff expected_params.txt loaded_params.txt >&2 || fail "the state loaded into the CLAP plug-in differs"

  # Preset files and programs are VST 2.4's.
  run_ok --plugin "$plugin" save bank.fxb
  expect_error ".fxp and .fxb files are VST 2.4 presets" --plugin "$clap" save p.fxp
  expect_error ".fxp and .fxb files are VST 2.4 presets" --plugin "$clap" load bank.fxb
  expect_error ".fxp and .fxb files are VST 2.4 presets" --plugin "$clap" render -o never.wav --preset bank.fxb
  [ ! -e never.wav ] || fail "a failed render left never.wav"
  expect_error "program" --plugin "$clap" render -o never.wav --program 3

  # The same samples through both formats, on both paths, at an odd block size.
  write_song song.mid
  for path in float double; do
    extra=()
    [ "$path" = double ] && extra=(--double --format double)
    run_ok --plugin "$plugin" render song.mid -o vst.wav --block 100 --param 13=0.4 --param 12=1 --tail 0.5 "${extra[@]}"
    run_ok --plugin "$clap" render song.mid -o clap.wav --block 100 --param 13=0.4 --param 12=1 --tail 0.5 "${extra[@]}"
    samples vst.wav >vst.raw
    samples clap.wav >clap.raw
    [ -s vst.raw ] || fail "no samples on the $path path"
    cmp -s vst.raw clap.raw || fail "the $path path differs between the formats"
    nonzero "$(rms left)"
  done

  # The editor through the probe: the same picture and the same values after the same mouse actions.
  for format in vst clap; do
    lib=$plugin
    [ "$format" = clap ] && lib=$clap
    run_ok --plugin "$lib" snapshot --out "$format.png" --param 13=0.3 --click 100,100 --drag 300,200,-40 --wheel 500,150,2
    section "$out" "38 parameters:" >"snap_$format.txt"
  done
  cmp -s vst.png clap.png || fail "the editor draws differently through the formats"
  diff snap_vst.txt snap_clap.txt >&2 || fail "the editor's edits differ between the formats"

  run_ok --plugin "$clap" bench --seconds 0.05 --repeats 2 --vs "$plugin"
  contains "$out" "Orbisyn / Orbisyn: 1 instance "

  # What is not a CLAP plug-in is named as such.
  printf 'not a library' >text.clap
  expect_error "text.clap is not a CLAP plug-in: " --plugin text.clap info
  cp "$fakes/fake_working.so" fake.clap
  expect_error "fake.clap is not a CLAP plug-in: it exports no clap_entry" --plugin fake.clap info
  ;;
*)
  fail "unknown scenario"
  ;;
esac
echo "ok ($scenario)"
