#!/usr/bin/env bash
# Packing 64 KiB from the shell against gzip -1, as a Makefile feels it: the
# whole process, started the same way, in alternating runs (a Tesmora run,
# then a gzip run, 20 pairs after a warm-up of each), on the same file. Prints
# each one's median wall time and the median of the pairs' ratios; the goal
# is at most 2.
# Usage: bench/shell_speed.sh TESMORA [FILE]
set -euo pipefail
tesmora=$1
file=${2:-}
if [ -z "$file" ]; then
  # Text, as a sprite table or a font's source would pack: the README,
  # repeated to 64 KiB less one byte.
  file=$(mktemp)
  trap 'rm -f "$file"' EXIT
  while [ "$(stat -c %s "$file")" -lt 65535 ]; do cat "$(dirname "$0")/../README.md" >> "$file"; done
  truncate -s 65535 "$file"
fi
export LC_ALL=C
source "$(dirname "$0")/timing.sh"
wall "$tesmora" --pack -c "$file" > /dev/null
wall gzip -1 -c "$file" > /dev/null
ours=() theirs=() ratios=()
for _ in $(seq 20); do
  a=$(wall "$tesmora" --pack -c "$file")
  b=$(wall gzip -1 -c "$file")
  ours+=("$a") theirs+=("$b") ratios+=("$(ratio "$a" "$b" 3)")
done
printf 'tesmora --pack -c: %s us (median of 20)\n' "$(printf '%s\n' "${ours[@]}" | median)"
printf 'gzip -1 -c:        %s us (median of 20)\n' "$(printf '%s\n' "${theirs[@]}" | median)"
printf 'ratio:             %s (median of the 20 pairs; the goal is at most 2)\n' \
  "$(printf '%s\n' "${ratios[@]}" | median)"
