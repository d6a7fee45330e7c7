#!/usr/bin/env bash
# Runs each libFuzzer target for 30 seconds, side by side, from the saved
# inputs: a finding fails the run and is kept in fuzz/inputs/ (as
# TARGET-crash-..., to be renamed for what it shows), where every build
# then replays it. What the targets learn on the way goes with the run.
# Usage: fuzz/run.sh BUILD (a build with -DTESMORA_FUZZ=ON)
set -euo pipefail
build=$1
inputs=$(cd "$(dirname "$0")" && pwd)/inputs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
targets=(pack_fuzz paths_fuzz unpack_fuzz unpack_paths_fuzz decoder_fuzz)
pids=()
for target in "${targets[@]}"; do
  mkdir "$work/$target"
  cp "$inputs"/* "$work/$target/"
  # LeakSanitizer stays on: a leak is a finding too.
  "$build/fuzz/$target" -max_total_time=30 -print_final_stats=1 -artifact_prefix="$inputs/$target-" \
    "$work/$target" > "$work/$target.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  status=0
  wait "${pids[$i]}" || status=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/${targets[$i]}.log" | grep -o '[0-9]*$' || echo 0)
  if [ "$status" -ne 0 ]; then
    tail -40 "$work/${targets[$i]}.log"
    echo "fuzz: ${targets[$i]} found a fault (status $status) after $runs runs; its input is in fuzz/inputs/"
    failed=1
  else
    echo "fuzz: ${targets[$i]}: $runs runs in 30 s, nothing found"
  fi
done
[ "$failed" -eq 0 ]
