#!/usr/bin/env bash
# Start-up of Tesmora against a bare Qt Widgets window built the same way:
# time from process start to first paint, and resident memory once shown,
# as medians over alternating runs under one Xvfb (-noreset, so that no run
# pays for the server's reset).
# Usage: bench/startup.sh BUILD_DIR [RUNS]
set -euo pipefail
build=$(realpath "$1") runs=${2:-21}
exec xvfb-run -a -s "-screen 0 1024x768x24 -noreset" bash -c '
  build=$1 runs=$2
  measure() { for _ in $(seq "$runs"); do "$build/bench/x_first_paint" "$1" 2>/dev/null; done; }
  median() { sort -n | awk "{ v[NR] = \$1 } END { print v[int((NR + 1) / 2)] }"; }
  for program in tesmora minimal; do
    case $program in tesmora) path=$build/app/tesmora ;; minimal) path=$build/bench/minimal_window ;; esac
    "$build/bench/x_first_paint" "$path" >/dev/null 2>&1  # warm the caches once
    results=$(measure "$path")
    paint=$(sed -E "s/.*first_paint_ms=([0-9.]+).*/\1/" <<<"$results" | median)
    rss=$(sed -E "s/.*rss_kib=([0-9]+).*/\1/" <<<"$results" | median)
    echo "$program $paint $rss"
  done | awk "
    { name[NR] = \$1; paint[NR] = \$2; rss[NR] = \$3 }
    END {
      printf \"%-8s %16s %14s\n\", \"program\", \"first paint ms\", \"resident MiB\"
      for (i = 1; i <= NR; ++i) printf \"%-8s %16.1f %14.1f\n\", name[i], paint[i], rss[i] / 1024
      printf \"ratio    %16.2f %14.2f\n\", paint[1] / paint[2], rss[1] / rss[2]
    }"
' startup "$build" "$runs"
