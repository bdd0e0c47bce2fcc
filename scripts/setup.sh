#!/usr/bin/env bash
# Installs what building and testing Orbisyn needs on Debian. As root it
# installs the missing packages with apt-get; otherwise it names them.
#
#   scripts/setup.sh [--test] [--windows-deps PREFIX]
#
# --test adds what the tests need, the Windows cross-build and wine included;
# --windows-deps then cross-builds the Windows libraries Debian has no mingw
# package of into PREFIX (see scripts/windows-deps.sh).
set -euo pipefail

test_packages=false
windows_deps=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --test) test_packages=true ;;
    --windows-deps) windows_deps="${2:?--windows-deps needs a folder}"; shift ;;
    *) echo "usage: $0 [--test] [--windows-deps PREFIX]" >&2; exit 2 ;;
  esac
  shift
done

packages=(
  cmake ninja-build g++ pkg-config
  libpng-dev zlib1g-dev libx11-dev
  libsndfile1-dev libcli11-dev
  dpf-source
  lv2-dev liblilv-dev
)
if $test_packages; then
  packages+=(
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev clang-format
    xvfb xauth xfonts-base xdotool x11-utils imagemagick
    amsynth ardour locales qtractor
    lilv-utils sordi jalv jackd2 mda-lv2 dpf-plugins-lv2
    g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest dpkg-dev wine wine64
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  if [[ $(id -u) -eq 0 ]]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # Another install may be running (two builds started at once): wait for
    # the package manager's locks rather than fail. The install waits by
    # itself; the package lists' lock is waited for here, up to 30 minutes.
    for ((tries = 0; ; ++tries)); do
      if output=$(apt-get update -qq 2>&1); then
        break
      fi
      if ! grep -q "Could not get lock\|Unable to lock" <<<"$output" || [[ $tries -ge 360 ]]; then
        echo "$output" >&2
        exit 1
      fi
      [[ $tries -eq 0 ]] && echo "Waiting for another package manager to finish..."
      sleep 5
    done
    apt-get -o DPkg::Lock::Timeout=1800 install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "Please install these packages first (as root):" >&2
    echo "  apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

# A locale whose decimal mark is a comma, for the tests that prove numbers
# are read and written without the process's locale.
if $test_packages && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  if [[ $(id -u) -eq 0 ]]; then
    localedef -i de_DE -f UTF-8 de_DE.UTF-8
  else
    echo "Please add the de_DE.UTF-8 locale first (as root): localedef -i de_DE -f UTF-8 de_DE.UTF-8" >&2
    exit 1
  fi
fi

if [[ -n "$windows_deps" ]]; then
  "$(dirname "$0")/windows-deps.sh" "$windows_deps"
fi
