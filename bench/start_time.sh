#!/usr/bin/env bash
# The start of telmo-import: `telmo-import detect FILE` run RUNS times as a whole process, with
# the minimum, median and maximum wall time of one run, and the shared libraries that such a
# start maps, as the dynamic loader reports them (LD_DEBUG=files). Given several programs (an
# older build beside build/telmo-import, say), it runs them in turn, one run of each after the
# other, so that all of them meet the same moments of a busy machine, and gives the ratio of each
# median to the first program's.
#
# Usage: bench/start_time.sh [PROGRAM ...]   (default: build/telmo-import)
#   RUNS=N      runs of each program (default 300)
#   INPUT=FILE  the file to detect (default samples/input/ank00.001)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${RUNS:-300}
input=${INPUT:-"$root/samples/input/ank00.001"}
programs=("$@")
[[ ${#programs[@]} -gt 0 ]] || programs=("$root/build/telmo-import")
for program in "${programs[@]}"; do
  [[ -x $program ]] || { echo "missing $program: build the project first" >&2; exit 1; }
  "$program" detect "$input" >/dev/null  # one start each before the count: caches warmed
done
work=$(mktemp -d "${TMPDIR:-/tmp}/telmo-start.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The shell's clock in microseconds: "seconds.microseconds" (the point as the locale writes it)
# without the point, read with no subshell between the two readings.
for ((run = 0; run < runs; run++)); do
  for i in "${!programs[@]}"; do
    start=${EPOCHREALTIME//[.,]/}
    "${programs[$i]}" detect "$input" >/dev/null
    end=${EPOCHREALTIME//[.,]/}
    echo $((10#$end - 10#$start)) >>"$work/times-$i"
  done
done

for i in "${!programs[@]}"; do
  median=$(sort -n "$work/times-$i" | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }')
  [[ $i -eq 0 ]] && first_median=$median
  echo "${programs[$i]} detect $(basename "$input")"
  sort -n "$work/times-$i" | awk -v m="$median" -v f="$first_median" '{ t[NR] = $1 } END {
    printf "  %d runs: min %.2f ms, median %.2f ms, max %.2f ms; median / first median %.2f\n",
      NR, t[1] / 1000, m / 1000, t[NR] / 1000, m / f }'
  LD_DEBUG=files "${programs[$i]}" detect "$input" 2>&1 >/dev/null |
    sed -n 's/.*file=\([^ ]*\) \[0\];  generating link map.*/\1/p' >"$work/libraries-$i"
  echo "  libraries mapped: $(wc -l <"$work/libraries-$i"), of them Qt's:" \
    "$(grep -c 'libQt6' "$work/libraries-$i" || true)"
  tr '\n' ' ' <"$work/libraries-$i" | fold -s -w 96 | sed 's/^/    /; s/ *$//'
  echo
done
