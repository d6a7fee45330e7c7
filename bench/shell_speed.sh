#!/usr/bin/env bash
# One file from the shell against gzip -1 and lz4 -1, as a Makefile feels
# it: whole processes, started the same way, in alternating runs (Tesmora,
# gzip, lz4, 21 rounds after a warm-up of each) on the same file, for 1 B,
# 4 KiB and 64 KiB of text (the README, repeated), in three ways: packing
# to standard output, packing to a file beside the input, and unpacking to
# standard output. Prints each one's median wall time in microseconds and
# the median of the rounds' ratios against gzip (the goal: at most 1.0)
# and against lz4.
# Usage: bench/shell_speed.sh TESMORA
set -euo pipefail
tesmora=$(realpath "$1")
command -v gzip >/dev/null && command -v lz4 >/dev/null || { echo "needs gzip and lz4 (bash tools/need-packages gzip lz4)" >&2; exit 1; }
export LC_ALL=C
source "$(dirname "$0")/timing.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
readme=$(dirname "$0")/../README.md

# The three ways, for each program: what is run on $in (a source) or on its
# packed forms.
run() {
  local program=$1 way=$2 in=$3
  case $program/$way in
    tesmora/pack-c) "$tesmora" -p -c "$in" ;;
    tesmora/pack) "$tesmora" -p -f "$in" ;;
    tesmora/unpack-c) "$tesmora" -u -c "$in.rle.kept" ;;
    gzip/pack-c) gzip -1 -c "$in" ;;
    gzip/pack) gzip -1 -k -f "$in" ;;
    gzip/unpack-c) gzip -d -c "$in.gz.kept" ;;
    lz4/pack-c) lz4 -1 -q -c "$in" ;;
    lz4/pack) lz4 -1 -q -f "$in" "$in.lz4" ;;
    lz4/unpack-c) lz4 -d -q -c "$in.lz4.kept" ;;
  esac
}

printf '%-9s %-10s %9s %9s %9s %9s %9s\n' size way tesmora gzip lz4 "÷ gzip" "÷ lz4"
for size in 1 4096 65536; do
  in=$work/text-$size
  while [ "$(stat -c %s "$in" 2>/dev/null || echo 0)" -lt "$size" ]; do cat "$readme" >> "$in"; done
  truncate -s "$((size == 65536 ? 65535 : size))" "$in"
  "$tesmora" -p -c "$in" > "$in.rle.kept"
  gzip -1 -c "$in" > "$in.gz.kept"
  lz4 -1 -q -c "$in" > "$in.lz4.kept"
  for way in pack-c pack unpack-c; do
    for program in tesmora gzip lz4; do wall run "$program" "$way" "$in" > /dev/null; done
    ours=() gz=() lz=() over_gzip=() over_lz4=()
    for _ in $(seq 21); do
      a=$(wall run tesmora "$way" "$in") b=$(wall run gzip "$way" "$in") c=$(wall run lz4 "$way" "$in")
      ours+=("$a") gz+=("$b") lz+=("$c")
      over_gzip+=("$(ratio "$a" "$b" 3)") over_lz4+=("$(ratio "$a" "$c" 3)")
    done
    printf '%-9s %-10s %9s %9s %9s %9s %9s\n' "$size B" "$way" \
      "$(printf '%s\n' "${ours[@]}" | median)" "$(printf '%s\n' "${gz[@]}" | median)" \
      "$(printf '%s\n' "${lz[@]}" | median)" "$(printf '%s\n' "${over_gzip[@]}" | median)" \
      "$(printf '%s\n' "${over_lz4[@]}" | median)"
  done
done
