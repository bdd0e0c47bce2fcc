#!/usr/bin/env bash
# Cross-builds the libraries the Windows build needs and Debian ships no mingw
# build of (libpng, libsndfile) as static archives, from Debian's own source
# packages of this machine's release. zlib comes from libz-mingw-w64-dev.
#
#   scripts/windows-deps.sh PREFIX
#
# PREFIX (e.g. build/deps) receives src/ (the unpacked sources), work/ (their
# build folders) and windows/ (include, lib and the CMake package files). A
# finished prefix is reused as long as this script and the toolchain file are
# unchanged.
set -euo pipefail

[[ $# -eq 1 ]] || { echo "usage: $0 PREFIX" >&2; exit 2; }
mkdir -p "$1"
root=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
toolchain="$here/../cmake/mingw-w64-x86_64.cmake"
prefix="$root/windows"
stamp="$prefix/.complete"

fail() {
  echo "windows-deps: $*" >&2
  exit 1
}

# The suite's own versions: a newer security upload's source can be missing
# from the mirror while its binaries are there.
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[[ -n "$suite" ]] || fail "cannot tell this machine's Debian release from /etc/os-release"
packages=("libpng1.6/$suite" "libsndfile/$suite")

key="$(cat "$0" "$toolchain" | sha256sum | cut -d' ' -f1) ${packages[*]}"
if [[ -f "$stamp" && "$(head -n1 "$stamp")" == "$key" ]]; then
  exit 0
fi

for tool in x86_64-w64-mingw32-gcc-posix dpkg-source cmake ninja; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh --test installs it)"
done
[[ -f /usr/x86_64-w64-mingw32/lib/libz.a ]] || fail "zlib for mingw is missing (install libz-mingw-w64-dev)"

started=$(date +%s)
rm -rf "$root/src" "$root/work" "$prefix" "$root/apt"
mkdir -p "$root/src" "$root/work" "$root/apt/parts" "$root/apt/lists/partial" "$root/apt/cache"

# Source indices for this machine's own Debian archives, in a private apt
# state under PREFIX: the machine's sources and lists stay as they are, and
# the source entries exist only for this fetch.
shopt -s nullglob
for file in /etc/apt/sources.list.d/*.sources; do
  sed -E 's/^Types:.*/Types: deb-src/' "$file" >"$root/apt/parts/$(basename "$file")"
done
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [[ -f "$file" ]] || continue
  sed -nE 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$file" >"$root/apt/parts/$(basename "$file")"
done
shopt -u nullglob
apt_options=(
  -q -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$root/apt/parts"
  -o Dir::State::Lists="$root/apt/lists" -o Dir::Cache="$root/apt/cache"
  -o APT::Sandbox::User=root
)
apt-get "${apt_options[@]}" update >"$root/apt/update.log" 2>&1 ||
  fail "cannot read Debian's source indices (apt-get update failed; see $root/apt/update.log)"
(cd "$root/src" && apt-get "${apt_options[@]}" source --download-only "${packages[@]}") >"$root/apt/source.log" 2>&1 ||
  fail "cannot fetch the source packages ${packages[*]} (see $root/apt/source.log)"
rm -rf "$root/apt/parts" "$root/apt/lists" "$root/apt/cache"

unpack() {
  local dsc
  dsc=$(ls "$root/src/$1"_*.dsc 2>/dev/null | head -n1)
  [[ -n "$dsc" ]] || fail "no source package $1 in $root/src"
  (cd "$root/src" && dpkg-source --no-check -x "$dsc" "$1" >/dev/null) || fail "cannot unpack $dsc"
  basename "$dsc" .dsc | sed 's/^[^_]*_//'
}

# The build machine's pkg-config files describe its own libraries, not these.
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH=""

cross_cmake() {
  local name=$1 source=$2
  shift 2
  cmake -S "$source" -B "$root/work/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DORBISYN_WINDOWS_DEPS="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_POSITION_INDEPENDENT_CODE=ON "$@" >"$root/work/$name.log" 2>&1 &&
    cmake --build "$root/work/$name" -j "$(nproc)" >>"$root/work/$name.log" 2>&1 &&
    cmake --install "$root/work/$name" >>"$root/work/$name.log" 2>&1 ||
    fail "building $name failed (see $root/work/$name.log)"
}

png_version=$(unpack libpng1.6)
cross_cmake libpng "$root/src/libpng1.6" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
  -DPNG_EXECUTABLES=OFF -DPNG_HARDWARE_OPTIMIZATIONS=ON -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON

# Only the formats libsndfile reads and writes itself: no FLAC, Ogg, Opus or MP3.
sndfile_version=$(unpack libsndfile)
cross_cmake libsndfile "$root/src/libsndfile" -DBUILD_SHARED_LIBS=OFF -DENABLE_EXTERNAL_LIBS=OFF \
  -DENABLE_MPEG=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_REGTEST=OFF \
  -DENABLE_CPACK=OFF -DINSTALL_MANPAGES=OFF -DENABLE_PACKAGE_CONFIG=ON -DINSTALL_PKGCONFIG_MODULE=OFF

[[ -f "$prefix/lib/libpng16.a" || -f "$prefix/lib/libpng.a" ]] || fail "libpng built no static archive"
[[ -f "$prefix/lib/libsndfile.a" ]] || fail "libsndfile built no static archive"
printf '%s\nlibpng1.6 %s\nlibsndfile %s\n' "$key" "$png_version" "$sndfile_version" >"$stamp"
echo "windows-deps: libpng1.6 $png_version and libsndfile $sndfile_version in $prefix" \
  "($(($(date +%s) - started)) s)"
