#!/usr/bin/env bash
# Many saves in one run against gzip -1 -k on the same files, which flushes
# nothing, and gzip --synchronous, which flushes each: N small files (200 B
# to 30 KiB) packed to new outputs, then again over outputs that are there
# (-f, replacements). Runs alternate (Tesmora, then each gzip) on the same
# file system, ROUNDS rounds; prints each median wall time and the medians
# of the pairs' ratios. The goal is at most 1.5 against gzip -1 -k.
# Usage: bench/batch_saves.sh TESMORA [FOLDER] [ROUNDS] [N...]
#   FOLDER  where the files are made (default: a new folder under the
#           current one, so on its file system); N defaults to 1 10 100 2000.
# With LOAD=1, another process writes 64 MiB and flushes it, again and
# again, on the same file system while the runs are timed.
set -euo pipefail
tesmora=$(realpath "$1")
base=${2:-.}
rounds=${3:-5}
shift $(( $# < 3 ? $# : 3 ))
counts=("$@")
[ ${#counts[@]} -eq 0 ] && counts=(1 10 100 2000)
export LC_ALL=C
work=$(mktemp -d "$base/batch-saves-XXXXXX")
loader=
trap '[ -z "$loader" ] || kill "$loader"; wait; rm -rf "$work"' EXIT
if [ "${LOAD:-0}" = 1 ]; then
  while :; do dd if=/dev/zero of="$work/load" bs=1M count=64 conv=fsync status=none; done &
  loader=$!
fi
source "$(dirname "$0")/timing.sh"
# The files: runs and text in turn, as sprites and tables pack, sizes spread
# from 200 B to 30 KiB.
make_files() {
  local n=$1 i
  rm -rf "$work/in" && mkdir "$work/in"
  for i in $(seq "$n"); do
    size=$(( 200 + (i * 7919) % 30521 ))
    { head -c $(( size / 2 )) /dev/zero; head -c $(( size - size / 2 )) "$(dirname "$0")/../README.md"; } \
      > "$work/in/f$i.bin"
  done
}
for n in "${counts[@]}"; do
  make_files "$n"
  files=("$work"/in/*.bin)
  for kind in new replace; do
    ours=() theirs=() synced=() ratios=() synced_ratios=()
    force=() && [ "$kind" = replace ] && force=(-f)
    for round in $(seq 0 "$rounds"); do
      rm -f "$work"/in/*.rle "$work"/in/*.gz
      if [ "$kind" = replace ]; then
        "$tesmora" --pack "${files[@]}"; gzip -1 -k "${files[@]}"; sync
      fi
      a=$(wall "$tesmora" --pack "${force[@]}" "${files[@]}")
      b=$(wall gzip -1 -k "${force[@]}" "${files[@]}")
      [ "$kind" = replace ] || rm -f "$work"/in/*.gz
      c=$(wall gzip -1 -k -f --synchronous "${files[@]}")
      [ "$round" -eq 0 ] && continue  # the warm-up
      ours+=("$a") theirs+=("$b") synced+=("$c") ratios+=("$(ratio "$a" "$b")") synced_ratios+=("$(ratio "$a" "$c")")
    done
    printf '%5d files, %-7s tesmora %8s us, gzip -1 -k %8s us (ratio %s), gzip --synchronous %8s us (ratio %s); medians of %d\n' \
      "$n" "$kind" "$(printf '%s\n' "${ours[@]}" | median)" "$(printf '%s\n' "${theirs[@]}" | median)" \
      "$(printf '%s\n' "${ratios[@]}" | median)" "$(printf '%s\n' "${synced[@]}" | median)" \
      "$(printf '%s\n' "${synced_ratios[@]}" | median)" "$rounds"
  done
done
