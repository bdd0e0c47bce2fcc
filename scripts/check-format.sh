#!/usr/bin/env bash
# Checks that the project's own C++ files (.cpp, .h, .inl) are formatted as
# .clang-format says, with Debian's clang-format; changes nothing.
#
#   scripts/check-format.sh [--root DIR] [--pending FILE]
#
# DIR is the project's root (this script's parent folder by default). In a git
# work tree the files are those git knows or would add (never what .gitignore
# leaves out, so no build folder and nothing generated into one); elsewhere
# every such file below DIR outside build folders.
#
# FILE (DIR/scripts/format-pending.txt by default) names the files not
# formatted yet, one path from DIR a line ('#' starts a comment): those are
# left out, and those of them that are formatted by now, or gone, are named so
# that the list can shrink. Exits 0 when every other file is formatted, 1 when
# one is not (clang-format names it and the first place it differs), 2 on a
# wrong command line and 77 where clang-format is missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
pending=""
while (($#)); do
  case $1 in
    --root) root=${2:?--root needs a folder}; shift 2 ;;
    --pending) pending=${2:?--pending needs a file}; shift 2 ;;
    *) echo "usage: $0 [--root DIR] [--pending FILE]" >&2; exit 2 ;;
  esac
done
[[ -d $root ]] || { echo "$0: $root is not a folder" >&2; exit 2; }
root=$(cd "$root" && pwd)
pending=${pending:-$root/scripts/format-pending.txt}

formatter=$(command -v clang-format || true)
if [[ -z $formatter ]]; then
  echo "clang-format is not installed (scripts/setup.sh --test installs it)"
  exit 77
fi
cd "$root"

files=()
if [[ $(git rev-parse --show-toplevel 2>/dev/null) == "$root" ]]; then
  while IFS= read -r -d '' f; do
    [[ -f $f ]] && files+=("$f")
  done < <(git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h' '*.inl' | sort -zu)
else
  while IFS= read -r -d '' f; do
    files+=("${f#./}")
  done < <(find . \( -type d -name 'build*' -prune \) -o \
                \( -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.inl' \) -print0 \) | sort -z)
fi

declare -A skip=()
if [[ -f $pending ]]; then
  while IFS= read -r line || [[ -n $line ]]; do
    line=${line%%#*}
    line=${line#"${line%%[![:space:]]*}"}
    line=${line%"${line##*[![:space:]]}"}
    [[ -n $line ]] && skip[$line]=1
  done <"$pending"
fi

checked=()
for f in "${files[@]}"; do
  [[ -n ${skip[$f]:-} ]] || checked+=("./$f")
done

# What the pending list still names although it need not.
for f in "${!skip[@]}"; do
  if [[ ! -f $f ]]; then
    echo "note: $f is in the pending list but does not exist"
  elif "$formatter" --dry-run --Werror -- "./$f" >/dev/null 2>&1; then
    echo "note: $f is formatted; it can leave the pending list"
  fi
done | sort

status=0
if ((${#checked[@]})); then
  printf '%s\0' "${checked[@]}" | xargs -0 "$formatter" --dry-run --Werror --ferror-limit=1 -- || status=1
fi
echo "${#checked[@]} files checked, ${#skip[@]} pending: $([[ $status == 0 ]] && echo formatted || echo NOT formatted)"
exit $status
