#!/usr/bin/env bash
# Orbisyn against a peer plug-in in one run of the host's bench, pinned to one
# core: the three reference patches and the idle plug-in, each with eight notes
# held on the peer's default patch.
#   bench/peer_ratios.sh BUILD_DIR PEER_PLUGIN [CORE]
set -euo pipefail
build=$1
peer=$2
core=${3:-0}
host="taskset -c $core $build/orbisyn --plugin $build/Orbisyn.so bench --seconds 4 --repeats 5"
# A: a saw on oscillator 1 alone, filter on at 2000 Hz, resonance 0.5, polyphonic.
A="--param 0=0.4 --param 8=1 --param 12=1 --param 13=0.24812 --param 14=0.5 --param 35=0"
# C: both oscillators with split copies, mix 0.5, FM mode 1 with coarse 12, filter on.
C="--param 3=0.7 --param 7=0.3 --param 8=0.5 --param 9=0.5 --param 10=0.25 --param 12=1 --param 35=0"
echo "== A";    $host --notes 8 $A --vs "$peer"
echo "== B";    $host --notes 8 --program "Ferroquin | Super Strings" --vs "$peer"
echo "== C";    $host --notes 8 $C --vs "$peer"
# Idle: Orbisyn with no note over the peer with eight notes.
echo "== idle"; $host --notes 0
taskset -c "$core" "$build/orbisyn" --plugin "$peer" bench --seconds 4 --repeats 5 --notes 8
# Eight instances on eight threads against eight processes, on all cores.
echo "== 8 instances (A)"
"$build/orbisyn" --plugin "$build/Orbisyn.so" bench --seconds 4 --repeats 5 --notes 8 $A --instances 8
