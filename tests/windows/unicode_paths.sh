#!/usr/bin/env bash
# orbisyn.exe under wine with folders and files named outside the ANSI code
# page, and past 260 characters: the plug-in loads from there, and render,
# save, load, snapshot and validate reach exactly the files named, never one
# that a code page maps the name to ("Lukasz" for "Łukasz").
#   unicode_paths.sh WINE_SH PREFIX ORBISYN_EXE ORBISYN_DLL WORK_DIR
set -u
wine_sh=$1 prefix=$2 exe=$3 dll=$4 work=$5
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
work=$(pwd)

fail() { echo "FAIL (unicode_paths): $*" >&2; exit 1; }
windows() { printf 'Z:%s' "${1//\//\\}"; }

# run ARGS...: runs orbisyn.exe; leaves rc, out and err.
run() {
  bash "$wine_sh" "$prefix" "$exe" "$@" >out.txt 2>err.txt
  rc=$?
  out=$(cat out.txt)
  err=$(cat err.txt)
}
run_ok() { run "$@"; [ "$rc" -eq 0 ] || fail "orbisyn $* exited $rc: $err"; }
contains() { grep -qF -- "$2" <<<"$1" || fail "output lacks \"$2\": $1"; }

long="Łukasz"
for i in 1 2 3 4 5; do
  long+="/Müller_$i"_$(printf 'x%.0s' {1..50})
done
mkdir -p Lukasz Muller "$long"
[ "${#long}" -gt 260 ] || fail "the long folder is not past 260 characters"

for folder in "Müller" "Łukasz" "日本語😀" "$long"; do
  mkdir -p "$folder"
  cp "$dll" "$folder/Orbisyn.dll"
  base=$(windows "$work/$folder")
  plugin="$base\\Orbisyn.dll"

  run_ok --plugin "$plugin" info
  contains "$out" "Plug-in:          $plugin"
  contains "$out" "Effect name:      Orbisyn"

  run_ok --plugin "$plugin" render -o "$base\\Łukasz ö 😀.wav" --tail 0.1
  contains "$out" "Wrote $base\\Łukasz ö 😀.wav: "
  [ "$(head -c 4 "$folder/Łukasz ö 😀.wav")" = RIFF ] || fail "no WAV file in $folder"

  run_ok --plugin "$plugin" save "$base\\日本 Łukasz.fxp" --program 6 --param 13=0.25
  run_ok --plugin "$plugin" save "$base\\日本 Łukasz.fxp" --program 6 --param 13=0.25 # replaced
  run_ok --plugin "$plugin" load "$base\\日本 Łukasz.fxp"
  contains "$out" "Loaded $base\\日本 Łukasz.fxp"
  grep -Eq '^ +13  Filter cutoff .* 0\.250000$' out.txt || fail "the preset in $folder was not the one saved: $out"

  run_ok --plugin "$plugin" snapshot --out "$base\\Müller 😀.png"
  contains "$out" "wrote $base\\Müller 😀.png"
  [ "$(head -c 4 "$folder/Müller 😀.png" | tail -c 3)" = PNG ] || fail "no PNG file in $folder"

  # Without --plugin, orbisyn.exe finds the one beside it.
  cp "$exe" "$folder/orbisyn.exe"
  bash "$wine_sh" "$prefix" "$folder/orbisyn.exe" info >out.txt 2>err.txt || fail "orbisyn.exe in $folder: $(cat err.txt)"
  contains "$(cat out.txt)" "Plug-in:          $plugin"
  rm "$folder/orbisyn.exe"

  run_ok validate --skip-editor --plugin "$plugin"
  contains "$out" "Validating $plugin"
  contains "$out" " 0 failed"

  # Names relative to the working folder reach the same files (Windows
  # keeps a working folder short of 260 characters).
  expected=$(printf '%s\n' "Orbisyn.dll" "Łukasz ö 😀.wav" "Müller 😀.png" "日本 Łukasz.fxp")
  if [ "${#base}" -lt 200 ]; then
    (cd "$folder" && bash "$wine_sh" "$prefix" "$exe" --plugin Orbisyn.dll render -o "Łukasz 2.wav" --tail 0.1 \
      >/dev/null 2>&1) || fail "a relative path in $folder failed"
    [ -s "$folder/Łukasz 2.wav" ] || fail "no WAV file by a relative path in $folder"
    expected+=$'\n'"Łukasz 2.wav"
  fi
  actual=$(find "$folder" -maxdepth 1 -type f -printf '%f\n' | LC_ALL=C sort)
  [ "$actual" = "$(LC_ALL=C sort <<<"$expected")" ] || fail "files in $folder: $actual"
done

# A rename that fails (the target held open without delete sharing by
# another program) reports the file by its name and leaves no temporary file.
held=$(windows "$work/Łukasz")
# The holder reads a FIFO and ends when this script closes it.
mkfifo hold.fifo
(cd Łukasz && exec bash "$wine_sh" "$prefix" cmd /c more ">" "held_日本.wav" <../hold.fifo >/dev/null 2>&1) &
holder=$!
exec 9>hold.fifo
for _ in $(seq 100); do
  [ -e "Łukasz/held_日本.wav" ] && break
  sleep 0.1
done
[ -e "Łukasz/held_日本.wav" ] || fail "the file to hold was not made"
run --plugin "$held\\Orbisyn.dll" render -o "$held\\held_日本.wav" --tail 0.1
exec 9>&-
wait "$holder"
[ "$rc" -eq 1 ] || fail "a render over a held file exited $rc"
contains "$err" "orbisyn: $held\\held_日本.wav: "
[ -z "$(find . -name '.*.tmp')" ] || fail "a failed rename left temporary files: $(find . -name '.*.tmp')"

# Ctrl+C in the middle of a render (wine turns SIGINT into it) removes the
# temporary file, which is open for writing at that moment.
bash "$wine_sh" "$prefix" "$exe" --plugin "$held\\Orbisyn.dll" render -o "$held\\ö 😀 long.wav" --tail 3600 \
  >/dev/null 2>&1 &
render=$!
for _ in $(seq 300); do
  [ -n "$(find Łukasz -maxdepth 1 -name '.ö 😀 long.wav.*.tmp' -size +100k)" ] && break
  sleep 0.1
done
[ -n "$(find Łukasz -maxdepth 1 -name '.ö 😀 long.wav.*.tmp')" ] || { kill -KILL "$render"; fail "no temporary file while rendering"; }
kill -INT "$render"
wait "$render"
[ -z "$(find . -name '.*.tmp')" ] || fail "Ctrl+C left a temporary file: $(find . -name '.*.tmp')"
[ ! -e "Łukasz/ö 😀 long.wav" ] || fail "an interrupted render made its output"

# Nothing ever reached the folders the code page maps the names to.
[ -z "$(find Lukasz Muller -mindepth 1)" ] || fail "files in Lukasz or Muller: $(find Lukasz Muller -mindepth 1)"
echo "ok (unicode_paths)"
