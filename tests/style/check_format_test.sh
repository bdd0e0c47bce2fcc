#!/usr/bin/env bash
# scripts/check-format.sh on small trees of its own, made from a formatted file
# of the project and copies of it made unformatted on purpose: what it must
# find, what it must leave out, and what it says of the pending list.
#
#   check_format_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail

source_dir=$1 work=$2
check=$source_dir/scripts/check-format.sh
command -v clang-format >/dev/null || { echo "clang-format is not installed"; exit 77; }
formatted=$source_dir/source/framework/RecursiveLock.h
clang-format --dry-run --Werror "$formatted" || { echo "FAIL: the fixture file is not formatted itself"; exit 1; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A tree of one formatted file (a.h) and the project's style.
fresh_tree() {
  rm -rf "$work" && mkdir -p "$work/src" "$work/scripts"
  cp "$source_dir/.clang-format" "$work/"
  cp "$formatted" "$work/src/a.h"
}
# Copies the formatted file to PATH with its indentation taken away.
unformatted() {
  mkdir -p "$(dirname "$work/$1")"
  sed 's/^  //' "$formatted" >"$work/$1"
}

# expect NAME STATUS PATTERN [OPTION...]: runs the check on the tree and wants
# its exit status and a line of its output matching PATTERN (none if empty).
expect() {
  local name=$1 want=$2 pattern=$3 got=0
  shift 3
  out=$("$check" --root "$work" "$@" 2>&1) || got=$?
  [[ $got == "$want" ]] || fail "$name: exit $got, wanted $want; output:"$'\n'"$out"
  if [[ -n $pattern ]] && ! grep -qE -- "$pattern" <<<"$out"; then
    fail "$name: no line matches '$pattern'; output:"$'\n'"$out"
  fi
}

fresh_tree
expect "a formatted tree" 0 "^1 files checked, 0 pending: formatted$"

# Unformatted files anywhere among the C++ extensions are found and named,
# names with spaces and leading dashes included.
for path in src/b.cpp src/deep/er/c.h src/d.inl "src/with space.cpp" "src/-e.h"; do
  fresh_tree
  unformatted "$path"
  expect "unformatted $path" 1 "^\./$path:[0-9]+:[0-9]+: error"
  expect "unformatted $path, the summary" 1 "^2 files checked, 0 pending: NOT formatted$"
done

# Other files and build folders are not the project's C++ sources.
fresh_tree
unformatted src/notes.txt
unformatted build/generated.cpp
unformatted build-debug/x.h
expect "files outside the checked kinds and folders" 0 "^1 files checked"

# A file on the pending list is left out; the list says what may leave it.
fresh_tree
unformatted src/b.cpp
printf '# not formatted yet\nsrc/b.cpp\n\n  src/gone.h  # moved\nsrc/a.h\n' >"$work/scripts/format-pending.txt"
expect "pending files left out" 0 "^0 files checked, 3 pending: formatted$"
expect "a pending file that is formatted" 0 "^note: src/a.h is formatted; it can leave the pending list$"
expect "a pending file that is gone" 0 "^note: src/gone.h is in the pending list but does not exist$"
if grep -q "src/b.cpp" <<<"$out"; then
  fail "a pending file that is still unformatted is named: $out"
fi
printf 'src/a.h\n' >"$work/other-list.txt"
expect "another pending list" 1 "^\./src/b\.cpp:" --pending "$work/other-list.txt"

# In a git work tree: what git would add is checked (a new file included),
# what it ignores is not.
if command -v git >/dev/null; then
  fresh_tree
  git -C "$work" init -q
  printf 'ignored/\n' >"$work/.gitignore"
  git -C "$work" add .gitignore .clang-format src/a.h
  unformatted ignored/x.cpp
  expect "git: an ignored file" 0 "^1 files checked"
  unformatted src/new.cpp
  expect "git: a file not added yet" 1 "^\./src/new\.cpp:"
fi

expect "a wrong command line" 2 "^usage: " --frobnicate
rm -rf "$work"
((failures == 0)) || exit 1
echo "check-format.sh: every case as expected"
