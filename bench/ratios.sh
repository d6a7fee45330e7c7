#!/usr/bin/env bash
# One run of the packing benchmark, read as the speed goals are stated: the
# median time of PackRuns, and of each path that runs on this processor, over
# each kind of 64 KiB, as a multiple of the median time of memcpy of the same
# 64 KiB, beside its goal; then the median time of UnpackRuns, and of each of
# its paths, over the stream of each kind, as a multiple of PackRuns' time
# on that kind, beside UnpackRuns' goal of 1.5. A path with no goal shows
# "-". The repetitions of all the benchmarks are interleaved, so that a slow
# spell of a shared machine falls on them alike.
# Usage: bench/ratios.sh [build folder]
set -euo pipefail
"${1:-build}/bench/pack_bench" --benchmark_filter='^(PackRuns|UnpackRuns|(path|unpack)_[a-z0-9]+)/|^memcpy$' \
  --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_format=csv 2>/dev/null |
  awk -F, '
    BEGIN {
      split("random text long_runs short_runs worst_case", kinds, " ")
      goal["PackRuns"] = "15 25 3 35 -"
      goal["ssse3"] = "13 15 3 20 13"
      goal["avx2"] = "10 10 2.5 12 10"
      # No slower than before the AVX2 path came.
      goal["avx512"] = "10.8 9.9 2.2 14.4 12.2"
    }
    $1 ~ /_median"$/ {
      name = $1; gsub(/"/, "", name); sub(/_median$/, "", name); ns[name] = $3
      split(name, part, "/"); row = part[1]; sub(/^path_/, "", row)
      seen[row] = 1
    }
    END {
      printf "memcpy of 64 KiB: %.0f ns; each cell: time over memcpy'"'"'s / goal\n", ns["memcpy"]
      printf "%-9s", "path"
      for (k = 1; k <= 5; ++k) printf " %-17s", kinds[k]
      printf "\n"
      missed = 0
      nrows = split("PackRuns plain words ssse3 avx2 avx512 neon", rows, " ")
      for (r = 1; r <= nrows; ++r) {
        row = rows[r]; name = row == "PackRuns" ? row : "path_" row
        if (!(row in seen)) continue
        split(row in goal ? goal[row] : "- - - - -", goals, " ")
        printf "%-9s", row
        for (k = 1; k <= 5; ++k) {
          ratio = ns[name "/" kinds[k]] / ns["memcpy"]
          mark = ""
          if (goals[k] != "-") { mark = ratio <= goals[k] + 0 ? " met" : " MISSED"; missed += ratio > goals[k] + 0 }
          printf " %-17s", sprintf("%.1fx/%s%s", ratio, goals[k], mark)
        }
        printf "\n"
      }
      printf "\nunpacking: each cell: time over PackRuns'"'"' on the same data / goal\n"
      printf "%-17s", "reader"
      for (k = 1; k <= 5; ++k) printf " %-17s", kinds[k]
      printf "\n"
      nrows = split("UnpackRuns unpack_plain unpack_ssse3 unpack_avx2 unpack_avx512 unpack_neon", rows, " ")
      for (r = 1; r <= nrows; ++r) {
        row = rows[r]
        if (!(row in seen)) continue
        printf "%-17s", row
        for (k = 1; k <= 5; ++k) {
          ratio = ns[row "/" kinds[k]] / ns["PackRuns/" kinds[k]]
          mark = ""
          if (row == "UnpackRuns") { mark = ratio <= 1.5 ? " met" : " MISSED"; missed += ratio > 1.5 }
          printf " %-17s", sprintf("%.2fx/%s%s", ratio, row == "UnpackRuns" ? "1.5" : "-", mark)
        }
        printf "\n"
      }
      print missed ? missed " goals missed" : "every goal met"
    }'
