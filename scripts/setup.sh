#!/usr/bin/env bash
# Installs what building and testing Orbisyn needs on Debian. As root it
# installs the missing packages with apt-get; otherwise it names them.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libpng-dev zlib1g-dev libx11-dev
  libsndfile1-dev libcli11-dev
)
if [[ "${1:-}" == "--test" ]]; then
  packages+=(
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev
    xvfb xauth xfonts-base xdotool x11-utils imagemagick
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Please install these packages first (as root):" >&2
  echo "  apt-get install ${missing[*]}" >&2
  exit 1
fi
