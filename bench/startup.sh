#!/usr/bin/env bash
# Start-up of Tesmora against a bare Qt Widgets window built the same way:
# time from process start to first paint, and resident memory once shown,
# as medians over runs taken in turn (one of each, then again) under one
# Xvfb (-noreset, so that no run pays for the server's reset), so that a
# slower minute of the machine weighs on both alike.
# Usage: bench/startup.sh BUILD_DIR [RUNS]
set -euo pipefail
build=$(realpath "$1") runs=${2:-21}
exec xvfb-run -a -s "-screen 0 1024x768x24 -noreset" bash -c '
  build=$1 runs=$2
  paths=("$build/shell/tesmora" "$build/bench/minimal_window")
  for path in "${paths[@]}"; do "$build/bench/x_first_paint" "$path" >/dev/null 2>&1; done  # warm the caches once
  for _ in $(seq "$runs"); do
    for i in 0 1; do echo "$i $("$build/bench/x_first_paint" "${paths[$i]}" 2>/dev/null)"; done
  done | sed -E "s/([01]) first_paint_ms=([0-9.]+) rss_kib=([0-9]+)/\1 \2 \3/" | awk "
    { paint[\$1] = paint[\$1] \" \" \$2; rss[\$1] = rss[\$1] \" \" \$3 }
    function median(list,   v, n, i, j, t) {
      n = split(list, v, \" \")
      for (i = 2; i <= n; ++i) for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
      return v[int((n + 1) / 2)]
    }
    END {
      split(\"tesmora minimal\", name, \" \")
      printf \"%-8s %16s %14s\n\", \"program\", \"first paint ms\", \"resident MiB\"
      for (i = 0; i < 2; ++i) { p[i] = median(paint[i]); r[i] = median(rss[i]); printf \"%-8s %16.1f %14.1f\n\", name[i + 1], p[i], r[i] / 1024 }
      printf \"ratio    %16.2f %14.2f\n\", p[0] / p[1], r[0] / r[1]
    }"
' startup "$build" "$runs"
