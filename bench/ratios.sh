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
bench=${1:-build}/bench/pack_bench
filter='^(PackRuns|UnpackRuns|(path|unpack)_[a-z0-9]+)/|^memcpy$'
# The rows and the kinds of data in the order the benchmark lists them; then
# its own output, so that one that dies fails this too, with what it said.
list=$("$bench" --benchmark_list_tests=true --benchmark_filter="$filter")
csv=$("$bench" --benchmark_filter="$filter" \
  --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_format=csv 2>"${TMPDIR:-/tmp}/ratios.$$.err") || {
  status=$?
  cat "${TMPDIR:-/tmp}/ratios.$$.err" >&2
  rm -f "${TMPDIR:-/tmp}/ratios.$$.err"
  echo "bench/ratios.sh: the benchmark failed (status $status)" >&2
  exit 1
}
rm -f "${TMPDIR:-/tmp}/ratios.$$.err"
awk -F, -v list="$list" '
    BEGIN {
      n = split(list, names, "\n")
      for (i = 1; i <= n; ++i) {
        if (names[i] == "memcpy" || names[i] == "") continue
        split(names[i], part, "/"); row = part[1]; kind = part[2]
        if (!(kind in kindSeen)) { kindSeen[kind] = 1; kinds[++nkinds] = kind }
        if (!(row in rowSeen)) {
          rowSeen[row] = 1
          if (row ~ /^(UnpackRuns|unpack_)/) readers[++nreaders] = row; else packers[++npackers] = row
        }
      }
      goal["PackRuns"] = "random=15 text=25 long_runs=3 short_runs=35"
      goal["ssse3"] = "random=13 text=15 long_runs=3 short_runs=20 worst_case=13"
      goal["avx2"] = "random=10 text=10 long_runs=2.5 short_runs=12 worst_case=10"
      # No slower than before the AVX2 path came.
      goal["avx512"] = "random=10.8 text=9.9 long_runs=2.2 short_runs=14.4 worst_case=12.2"
    }
    $1 ~ /_median"$/ {
      name = $1; gsub(/"/, "", name); sub(/_median$/, "", name); ns[name] = $3
    }
    function goalOf(row, kind,    list, n, i, pair) {
      n = split(goal[row], list, " ")
      for (i = 1; i <= n; ++i) { split(list[i], pair, "="); if (pair[1] == kind) return pair[2] }
      return "-"
    }
    END {
      for (r = 1; r <= npackers; ++r) for (k = 1; k <= nkinds; ++k) need[packers[r] "/" kinds[k]] = 1
      for (r = 1; r <= nreaders; ++r) for (k = 1; k <= nkinds; ++k) need[readers[r] "/" kinds[k]] = 1
      need["memcpy"] = need["PackRuns/" kinds[1]] = need["UnpackRuns/" kinds[1]] = 1
      for (name in need)
        if (!(name in ns)) {
          print "bench/ratios.sh: the benchmark gave no time for " name > "/dev/stderr"
          exit 1
        }
      printf "memcpy of 64 KiB: %.0f ns; each cell: time over memcpy'"'"'s / goal\n", ns["memcpy"]
      printf "%-9s", "path"
      for (k = 1; k <= nkinds; ++k) printf " %-17s", kinds[k]
      printf "\n"
      missed = 0
      for (r = 1; r <= npackers; ++r) {
        name = packers[r]; row = name; sub(/^path_/, "", row)
        printf "%-9s", row
        for (k = 1; k <= nkinds; ++k) {
          ratio = ns[name "/" kinds[k]] / ns["memcpy"]
          g = goalOf(row, kinds[k]); mark = ""
          if (g != "-") { mark = ratio <= g + 0 ? " met" : " MISSED"; missed += ratio > g + 0 }
          printf " %-17s", sprintf("%.1fx/%s%s", ratio, g, mark)
        }
        printf "\n"
      }
      printf "\nunpacking: each cell: time over PackRuns'"'"' on the same data / goal\n"
      printf "%-17s", "reader"
      for (k = 1; k <= nkinds; ++k) printf " %-17s", kinds[k]
      printf "\n"
      for (r = 1; r <= nreaders; ++r) {
        row = readers[r]
        printf "%-17s", row
        for (k = 1; k <= nkinds; ++k) {
          ratio = ns[row "/" kinds[k]] / ns["PackRuns/" kinds[k]]
          mark = ""
          if (row == "UnpackRuns") { mark = ratio <= 1.5 ? " met" : " MISSED"; missed += ratio > 1.5 }
          printf " %-17s", sprintf("%.2fx/%s%s", ratio, row == "UnpackRuns" ? "1.5" : "-", mark)
        }
        printf "\n"
      }
      print missed ? missed " goals missed" : "every goal met"
    }' <<<"$csv"
