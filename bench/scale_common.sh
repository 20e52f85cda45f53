# The shared part of the scale benchmarks (bench/*_scale.sh), sourced by each with its arguments:
#   source "$(dirname "$0")/scale_common.sh" "$@"
# The script then defines `generate COUNT PATH MODE`, which writes an input of COUNT records, and
# calls `scale_mode MODE NOUN FILE_NAME` for each mode it measures. BUILD_DIR (first argument,
# default build) holds telmo-import and sample-archive; TELMO_BENCH_SMALL (default 10000) is the
# smaller size, the larger being ten times it. Times are wall clock and processor time (user +
# system): the processor figure is the steadier one on a machine busy with other work.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
small=${TELMO_BENCH_SMALL:-10000}
for needed in "$build/telmo-import" "$build/sample-archive"; do
  [[ -e $needed ]] || { echo "missing $needed: build the project first" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/telmo-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The archive each conversion runs on (a fresh copy each time); a script may point it elsewhere.
archive_source="$build/sample-archive"

# Converts COUNT records of MODE from a generated file named FILE_NAME; prints "wall cpu".
convert() {
  local mode=$1 count=$2 input="$work/$3" times output
  generate "$count" "$input" "$mode"
  rm -rf "$work/archive"
  cp -r "$archive_source" "$work/archive"
  times=$({ TIMEFORMAT='%R %U %S'; time "$build/telmo-import" "$mode" --input "$input" \
    --archive "$work/archive" >"$work/output" 2>&1; } 2>&1)
  output=$(<"$work/output")
  if [[ $output != "Добавлено $count строк" ]]; then
    echo "unexpected output of $mode for $count records: $(head -c 300 <<<"$output")" >&2
    exit 1
  fi
  rm -f "$input"
  awk '{ print $1, $2 + $3 }' <<<"$times"
}

# Converts the smaller and the larger number of records of MODE; prints records per second and
# the ratio of the two times (linear time gives about 10; the target is at most 11).
scale_mode() {
  local mode=$1 noun=$2 name=$3 large=$((small * 10)) s sc l lc
  read -r s sc <<<"$(convert "$mode" "$small" "$name")"
  read -r l lc <<<"$(convert "$mode" "$large" "$name")"
  awk -v m="$mode" -v n="$noun" -v a="$small" -v b="$large" -v s="$s" -v l="$l" -v sc="$sc" \
    -v lc="$lc" 'BEGIN {
    printf "%s  %7d %s: %7.2f s  %8.0f %s/s  (processor %6.2f s)\n", m, a, n, s, a / s, n, sc
    printf "%s  %7d %s: %7.2f s  %8.0f %s/s  (processor %6.2f s)\n", m, b, n, l, b / l, n, lc
    printf "%s  time ratio: %.2f wall, %.2f processor (target at most 11)\n", m, l / s, lc / sc
  }'
}
