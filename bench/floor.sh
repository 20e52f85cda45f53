#!/usr/bin/env bash
# Each conversion against the machine's floor: converts a generated input of COUNT units of each
# mode in batch mode on a fresh copy of the sample archive (for ANK2DBF with an address classifier
# of 10^4 rows) and, right after it in the same run, measures the floor of that conversion (see
# bench/floor_common.sh): reading the same input once and writing as many bytes, to as many files
# of the same sizes in the same folders, as the conversion wrote. Last, the engine benchmark's
# append rate at 10^6 records, against which IMPORTXML's statements per second are set.
#
# Usage: bench/floor.sh [BUILD_DIR]   (default: build; telmo-import, make-archive,
# sample-archive, bench/io_floor and bench/engine_bench are taken from there)
#   COUNT=N         units per mode (default 100000: statements, lines, records or companies)
#   MODES="A B"     the cases to convert (default: all below; bench/floor_common.sh, case_mode)
#   FLOOR_RUNS=N    runs of the floor per mode, of which the median counts (default 3)
#   ENGINE=0        skip the engine benchmark
# Inputs are generated once per mode and COUNT and kept in build-floor/inputs/.
#
# The columns: the input's size; the output's files and bytes (every file the conversion wrote:
# tables, indexes, monthly copies, CRM.txt, the settings file, the undo record); the processor
# time (user + system) of the conversion, one run, and of its floor, the median of FLOOR_RUNS
# runs, both timed as whole processes in the same way; their ratio (conversion / floor: how many
# times the bare reading and writing of its bytes the conversion costs); units per second of the
# conversion's processor time. The engine's rate is records appended to an indexed table per
# second of processor time (BM_AppendIndexed/1000000), so statements per second over it says how
# many indexed appends' time one statement takes, inverted. Processor time is the steadier figure
# on a machine shared with other work; the floor syncs nothing, while the conversion syncs its
# files and folders once at its commit.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/bench/floor_common.sh"
build=$(cd "${1:-$root/build}" && pwd)
count=${COUNT:-100000}
modes=${MODES:-"IMPORTXML IMPORTXML06 IMPORTXML06-5.06 ANK2DBF ANKXML2DBF SZVXML2DBF KOMPAS2QUICKSALES
  IMPORTXML:recurring IMPORTXML06:recurring IMPORTXML06-5.06:recurring ANK2DBF:recurring
  ANKXML2DBF:recurring SZVXML2DBF:recurring IMPORTNDFL02 IMPORTNDFL02:recurring"}
floor_runs=${FLOOR_RUNS:-3}
for needed in telmo-import make-archive sample-archive bench/io_floor bench/engine_bench; do
  [[ -e $build/$needed ]] || { echo "missing $build/$needed: build the project first" >&2; exit 1; }
done
out="$root/build-floor"
inputs="$out/inputs"
run="$out/run"
mkdir -p "$inputs"

rm -rf "$run"
make_bench_archives "$out" "$build"

export TELMO_RANDOM_SEED=20061231

printf "%-28s %7s %8s %6s %9s %10s %9s %7s %10s %10s\n" case units "in" files out conversion \
  floor ratio "units/s" "calls/1e5"
for case in $modes; do
  mode=$(case_mode "$case")
  input="$inputs/$case.$count"
  generate_case "$case" "$count" "$input"
  times=$(timed_conversion "$mode" "$build" "$input" "$run" "$out") || exit 1
  conversion=$(awk '{ printf "%.3f", $2 + $3 }' <<<"$times")
  written_files "$run.before" "$run" >"$out/written-$case"
  read -r files bytes <<<"$(written_total "$out/written-$case")"
  floor=$(floor_seconds "$build/bench/io_floor" "$input" "$run" "$out/written-$case" "$floor_runs")
  rm -rf "$run" "$run.before" "$run.messages"
  calls=$(syscall_count "$mode" "$build" "$input" "$run" "$out")
  [[ $case == IMPORTXML ]] && importxml_seconds=$conversion
  awk -v m="$case" -v n="$count" -v i="$(stat -c %s "$input")" -v f="$files" -v o="$bytes" \
    -v c="$conversion" -v fl="$floor" -v k="$calls" 'BEGIN {
      printf "%-28s %7d %6.1fMB %6d %7.1fMB %9.3fs %8.3fs %6.1fx %10.0f %10s\n", m, n, i / 1e6,
        f, o / 1e6, c, fl, (fl > 0 ? c / fl : 0), (c > 0 ? n / c : 0),
        (k == "-" ? "-" : sprintf("%.0f", k * 100000 / n)) }'
done
echo "(the files each conversion wrote, with their sizes: $out/written-CASE)"

if [[ ${ENGINE:-1} != 0 ]]; then
  rate=$("$build/bench/engine_bench" --benchmark_filter='BM_AppendIndexed/1000000$' \
    --benchmark_format=csv 2>/dev/null | awk -F, '/^"BM_AppendIndexed/ { print $7 }')
  [[ -n $rate ]] || { echo "engine_bench gave no append rate" >&2; exit 1; }
  awk -v r="$rate" 'BEGIN { printf "engine: %.0f indexed appends/s (BM_AppendIndexed/1000000)\n", r }'
  if [[ -n ${importxml_seconds:-} ]]; then
    awk -v n="$count" -v c="$importxml_seconds" -v r="$rate" 'BEGIN {
      printf "IMPORTXML: %.0f statements/s = %.2fx the engine append rate\n", n / c, n / c / r }'
  fi
fi
