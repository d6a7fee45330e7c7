#!/usr/bin/env bash
# Runs the tests labelled system N times in a row while two busy loops keep
# two cores busy, as a loaded desktop or CI machine does, and tells how many
# runs passed and how long they took (least, median, most). A failing run's
# output is kept beside the run.
# Usage: bench/system_under_load.sh BUILD_DIR [N] (with LSAN_OPTIONS for a
#        sanitizer build, as the test command sets it)
set -uo pipefail
build=$1 n=${2:-30}
busy() { while :; do :; done; }
busy & first=$!
busy & second=$!
trap 'kill $first $second 2>/dev/null' EXIT
passed=0 times=()
for i in $(seq "$n"); do
  start=$EPOCHREALTIME
  if ctest --test-dir "$build" -L system --output-on-failure >"system_under_load.$i.log" 2>&1; then
    passed=$((passed + 1))
    rm "system_under_load.$i.log"
  else
    echo "run $i failed: system_under_load.$i.log"
  fi
  times+=("$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')")
done
sorted=$(printf '%s\n' "${times[@]}" | sort -n)
echo "$build: $passed of $n runs of the system label passed under two busy loops;" \
  "$(head -1 <<<"$sorted") s least, $(sed -n "$(((n + 1) / 2))p" <<<"$sorted") s median, $(tail -1 <<<"$sorted") s most"
[ "$passed" -eq "$n" ]
