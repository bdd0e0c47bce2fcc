#!/usr/bin/env bash
# Builds the plug-ins (VST 2.4 and CLAP) and the command-line host, then
# renders the built-in demo phrase to demo.wav so you can hear Orbisyn
# without a host.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
# The release preset, without the tests and benchmarks, whose libraries only
# the test command installs; ./test.sh turns them back on in the same folder.
cmake --preset linux-gcc -DORBISYN_BUILD_TESTS=OFF -DORBISYN_BUILD_BENCH=OFF >/dev/null
cmake --build --preset linux-gcc --target Orbisyn Orbisyn_clap orbisyn
# With no options: a polyphonic factory sound, a little quieter than stored,
# so the demo's chords stay clear of full scale.
if [[ $# -eq 0 ]]; then
  set -- --program "Ferroquin | Super Strings" --param "Master volume=0.35"
fi
./build/orbisyn render -o demo.wav "$@"
echo "Wrote $(pwd)/demo.wav"
