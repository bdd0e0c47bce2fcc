#!/usr/bin/env bash
# Orbisyn against a peer plug-in in one run of the host's bench, pinned to one
# core: the reference patches with eight notes and with one, against the
# peer's default patch with as many notes; the idle plug-in; blocks of 16 and
# 32 frames against blocks of 512; the float path against the double path.
#   bench/peer_ratios.sh BUILD_DIR PEER_PLUGIN [CORE] [SECONDS]
set -euo pipefail
build=$1
peer=$2
core=${3:-0}
seconds=${4:-4}
host="$build/orbisyn --plugin $build/Orbisyn.so bench --seconds $seconds --repeats 5 --cpu $core"
# A: a saw on oscillator 1 alone, filter on at 2000 Hz, resonance 0.5, polyphonic.
A="--param 0=0.4 --param 8=1 --param 12=1 --param 13=0.24812 --param 14=0.5 --param 35=0"
# C: both oscillators with split copies, mix 0.5, FM mode 1 with coarse 12, filter on.
C="--param 3=0.7 --param 7=0.3 --param 8=0.5 --param 9=0.5 --param 10=0.25 --param 12=1 --param 35=0"
# K: C with oscillator 2 a square and the filter tracking the key by 0.3.
K="$C --param 4=0.6 --param 15=0.65"
for notes in 8 1; do
  echo "== A, $notes notes";    $host --notes $notes $A --vs "$peer"
  echo "== B, $notes notes";    $host --notes $notes --program "Ferroquin | Super Strings" --vs "$peer"
  echo "== C, $notes notes";    $host --notes $notes $C --vs "$peer"
  echo "== K, $notes notes";    $host --notes $notes $K --vs "$peer"
done
# Idle: Orbisyn with no note over the peer with eight notes.
echo "== idle"; $host --notes 0
taskset -c "$core" "$build/orbisyn" --plugin "$peer" bench --seconds "$seconds" --repeats 5 --notes 8
for block in 16 32 512; do
  echo "== A, 8 notes, blocks of $block"; $host --notes 8 --block $block $A --vs "$peer"
done
# The float path against the double path: Orbisyn alone (a peer without a
# double path refuses --double), each path twice, one after the other.
for path in float double float double; do
  flag=""
  [ "$path" = double ] && flag="--double"
  echo "== A, 8 notes, $path path"; $host --notes 8 $flag $A
done
# Eight instances on eight threads against eight processes, on all cores.
echo "== 8 instances (A)"
"$build/orbisyn" --plugin "$build/Orbisyn.so" bench --seconds "$seconds" --repeats 5 --notes 8 $A --instances 8
