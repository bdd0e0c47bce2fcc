#!/usr/bin/env bash
# The Linux and the Windows build must behave as one: the same text from info
# and, for the built-in demo played with a program, the same samples through
# both audio callbacks.
#   same_output.sh info LINUX_HOST LINUX_PLUGIN WINDOWS_HOST WINDOWS_PLUGIN WORK_DIR
#   same_output.sh render LINUX_HOST LINUX_PLUGIN WINDOWS_HOST WINDOWS_PLUGIN WORK_DIR PROGRAM [RENDER_ARGS...]
# WINDOWS_HOST runs orbisyn.exe (under wine); WINDOWS_PLUGIN is a path it understands.
# A PROGRAM of - selects none (a CLAP plug-in has no programs); RENDER_ARGS go
# to both renders. The two sides may also be one build's two formats.
set -u
mode=$1 linux=$2 linux_plugin=$3 windows=$4 windows_plugin=$5 work=$6 program=${7:-}
shift 7 2>/dev/null || shift $#
render_args=("$@")
program_args=()
[[ -n "$program" && "$program" != - ]] && program_args=(--program "$program")
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

fail() { echo "FAIL ($mode $program): $*" >&2; exit 1; }

# both NAME ARGS...: runs both builds' hosts; leaves their output in NAME.linux
# and NAME.windows. An argument @ stands for NAME.linux.wav or NAME.windows.wav.
both() {
  local name=$1 build host plugin
  shift
  for build in linux windows; do
    if [[ $build == linux ]]; then host=$linux plugin=$linux_plugin; else host=$windows plugin=$windows_plugin; fi
    "$host" --plugin "$plugin" "${@/#@/$name.$build.wav}" >"$name.$build" 2>"$name.$build.err" ||
      fail "$build orbisyn $*: $(cat "$name.$build.err")"
  done
}

# The sample bytes of a WAV file: everything after the data chunk's header.
# (The header holds a time stamp in its peak chunk, so the files differ.)
samples() {
  local offset
  offset=$(LC_ALL=C grep -obUa 'data' "$1" | head -n1 | cut -d: -f1)
  [[ -n "$offset" ]] || fail "$1 has no data chunk"
  tail -c +$((offset + 9)) "$1"
}

# The largest difference between two files of samples (od's decimal form is
# rounded, but shows how far apart they are).
largest_difference() {
  paste <(od -An -v "-tf$3" "$1" | tr -s ' ' '\n' | sed '/^$/d') \
    <(od -An -v "-tf$3" "$2" | tr -s ' ' '\n' | sed '/^$/d') |
    awk '{ d = $1 - $2; if (d < 0) d = -d; if (d > m) m = d } END { printf "%.3g", m }'
}

case $mode in
info)
  # Identity, parameters with their display texts, programs: for the default
  # program and for every factory sound.
  # The line naming the plug-in's path is the one that may differ.
  same_info() { diff <(grep -v '^Plug-in: ' "$1.linux") <(grep -v '^Plug-in: ' "$1.windows") >&2; }
  both info info
  same_info info || fail "info differs"
  for ((p = 0; p < 24; ++p)); do # Init and the 23 factory sounds
    both "info$p" info --program "$p"
    same_info "info$p" || fail "info --program $p differs"
  done
  ;;
render)
  status=0
  for path in float double; do
    if [[ $path == double ]]; then
      both "$path" render -o @ "${program_args[@]}" "${render_args[@]}" --double --format double
      bytes=8
    else
      both "$path" render -o @ "${program_args[@]}" "${render_args[@]}"
      bytes=4
    fi
    samples "$path.linux.wav" >"$path.linux.raw"
    samples "$path.windows.wav" >"$path.windows.raw"
    [[ -s "$path.linux.raw" ]] || fail "no samples from the $path path"
    if ! cmp -s "$path.linux.raw" "$path.windows.raw"; then
      differing=$(cmp -l "$path.linux.raw" "$path.windows.raw" 2>/dev/null | wc -l)
      echo "FAIL ($mode $program): the $path path differs in $differing of $(stat -c %s "$path.linux.raw") bytes," \
        "by up to $(largest_difference "$path.linux.raw" "$path.windows.raw" "$bytes")" >&2
      status=1
    fi
  done
  [[ $status -eq 0 ]] || exit 1
  ;;
*)
  fail "unknown mode"
  ;;
esac
echo "ok ($mode $program)"
