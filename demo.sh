#!/usr/bin/env bash
# Builds the plug-in and the command-line host, then renders the built-in demo
# phrase to demo.wav so you can hear Orbisyn without a host.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target Orbisyn orbisyn
./build/orbisyn render -o demo.wav "$@"
echo "Wrote $(pwd)/demo.wav"
