#!/usr/bin/env bash
# One run of the packing benchmark, read as the speed goal is stated: the
# median time of PackRuns over each kind of 64 KiB, and of the plain loop,
# as a multiple of the median time of memcpy of the same 64 KiB.
# Usage: bench/ratios.sh [build folder]
set -euo pipefail
"${1:-build}/bench/pack_bench" --benchmark_filter='^(PackRuns|path_plain)/|^memcpy$' \
  --benchmark_repetitions=9 --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
  awk -F, '
    $1 ~ /_median"$/ { name = $1; gsub(/"/, "", name); sub(/_median$/, "", name); ns[name] = $3 }
    END {
      printf "memcpy of 64 KiB: %.0f ns\n", ns["memcpy"]
      printf "%-11s %9s %7s %6s   %11s %7s\n", "data", "PackRuns", "ratio", "goal", "plain loop", "ratio"
      split("random text long_runs short_runs worst_case", kinds, " ")
      split("15 25 3 35 -", goals, " ")
      for (k = 1; k <= 5; ++k) {
        fast = ns["PackRuns/" kinds[k]]; plain = ns["path_plain/" kinds[k]]
        printf "%-11s %6.0f ns %6.1fx %6s   %8.0f ns %6.1fx\n", kinds[k], fast, fast / ns["memcpy"], goals[k],
               plain, plain / ns["memcpy"]
      }
    }'
