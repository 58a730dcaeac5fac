#!/usr/bin/env bash
# Prints what the steps of a test run took, from the record scripts/timed.sh appends to:
#   times-summary.sh RECORD
# A build or set-up step is one line each. A label sums its tests: "wall" is from its first test's start to its
# last one's end (its tests run side by side, and beside other labels'), "tests' wall" the sum of its tests' own
# times, CPU the user and system time of its test processes and all they started.
record=$1
[ -s "$record" ] || exit 0
echo
echo "Times of this run (on $(nproc) cores; CPU = user + system):"
awk '
  $1 == "install" || $1 == "build" || $1 == "ctest" {
    name = ($1 == "build") ? "build " $2 : ($1 == "ctest") ? "all tests (ctest)" : $1
    rank = ($1 == "install") ? 1 : ($1 == "build") ? 2 : 4
    n = split($0, f, " ")
    printf "%d  %-22s %7.0f s wall %8.0f s CPU%s\n", rank, name, f[n-3] - f[n-4], f[n-2] + f[n-1], (f[n] == 0 ? "" : "  (failed)")
    next
  }
  {
    label = $1
    if (!(label in first) || $2 < first[label]) first[label] = $2
    if (!(label in last) || $3 > last[label]) last[label] = $3
    sum[label] += $3 - $2; cpu[label] += $4 + $5; count[label]++
    if ($6 != 0) failed[label]++
  }
  END {
    for (label in count) {
      printf "3  label %-16s %7.0f s wall %8.0f s CPU  (%d runs, %.0f s tests'"'"' wall%s)\n", label,
             last[label] - first[label], cpu[label], count[label], sum[label],
             (label in failed) ? ", " failed[label] " failed" : ""
    }
  }' "$record" | sort -s -k1,1n -k2,3 | cut -c2-
