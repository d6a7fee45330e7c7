#!/usr/bin/env bash
# Unpacking many files in one run against gzip -d on the same files: N small
# files (200 B to 30 KiB, runs and text, as bench/batch_saves.sh makes them)
# packed once by each, then unpacked to standard output (-c, to /dev/null)
# by each in alternating runs, ROUNDS rounds after a warm-up; prints each
# median wall time and the median of the pairs' ratios. The goal is at most
# 1.0.
# Usage: bench/batch_unpack.sh TESMORA [ROUNDS] [N]
set -euo pipefail
tesmora=$(realpath "$1")
rounds=${2:-11}
n=${3:-2000}
export LC_ALL=C
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/timing.sh"
for i in $(seq "$n"); do
  size=$(( 200 + (i * 7919) % 30521 ))
  { head -c $(( size / 2 )) /dev/zero; head -c $(( size - size / 2 )) "$(dirname "$0")/../README.md"; } > "$work/f$i.bin"
done
"$tesmora" --pack "$work"/*.bin
gzip -k "$work"/*.bin
packed=("$work"/*.rle) zipped=("$work"/*.gz)
ours=() theirs=() ratios=()
for round in $(seq 0 "$rounds"); do
  a=$(wall "$tesmora" -u -c "${packed[@]}")
  b=$(wall gzip -d -c "${zipped[@]}")
  [ "$round" -eq 0 ] && continue  # the warm-up
  ours+=("$a") theirs+=("$b") ratios+=("$(ratio "$a" "$b" 3)")
done
printf '%d files: tesmora -u -c %s us, gzip -d -c %s us; ratio %s (medians of %d; the goal is at most 1.0)\n' "$n" \
  "$(printf '%s\n' "${ours[@]}" | median)" "$(printf '%s\n' "${theirs[@]}" | median)" \
  "$(printf '%s\n' "${ratios[@]}" | median)" "$rounds"
