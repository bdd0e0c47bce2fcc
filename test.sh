#!/usr/bin/env bash
# Builds everything and runs every test: unit tests, the plug-in through its
# binary interface, the host program end to end, the editor window under Xvfb
# and a bounded run of the chunk fuzzer; the Windows build under wine, compared
# with the Linux one; then the suite under the sanitizers.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh --test --windows-deps build/deps
jobs=$(nproc)

# Nothing here may depend on the home folder of whoever runs it: the builds
# and the tests run with an empty one of their own (and every test gets its
# own inside the build trees).
rm -rf build/home && mkdir -p build/home
export HOME=$(pwd)/build/home XDG_CONFIG_HOME=$(pwd)/build/home/.config XDG_DATA_HOME=$(pwd)/build/home/.local/share \
  XDG_CACHE_HOME=$(pwd)/build/home/.cache XDG_STATE_HOME=$(pwd)/build/home/.local/state

# The Windows tree builds while the Linux trees do; its log is shown if it fails.
cmake --preset windows-mingw >/dev/null
mkdir -p build
cmake --build --preset windows-mingw -j "$jobs" >build/windows-mingw.log 2>&1 &
windows_build=$!

# The fuzzer needs clang's libFuzzer; it gets a build folder of its own.
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DORBISYN_BUILD_FUZZ=ON \
  -DORBISYN_BUILD_TESTS=OFF -DORBISYN_BUILD_BENCH=OFF -DORBISYN_BUILD_HOST=OFF >/dev/null
cmake --build build/fuzz --target orbisyn_chunk_fuzzer -j "$jobs"

cmake --preset linux-gcc -DORBISYN_FUZZER="$(pwd)/build/fuzz/orbisyn_chunk_fuzzer" >/dev/null
cmake --build --preset linux-gcc -j "$jobs"
ctest --preset linux-gcc -j "$jobs"

if ! wait "$windows_build"; then
  cat build/windows-mingw.log >&2
  exit 1
fi
ctest --preset windows-mingw -j "$jobs"

# The whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer,
# then with ThreadSanitizer; any finding fails the test that made it.
for preset in asan-ubsan tsan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
