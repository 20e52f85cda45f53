#!/usr/bin/env bash
# Compares a commit with the work tree: builds REF (in a temporary git worktree) and the work tree
# side by side under build-compare/, converts the same generated inputs with both, one mode after
# the other, and prints each mode's times and their ratio; then checks that both builds wrote the
# same tables (scripts/same-output.py: DBF bytes with the header date aside, NTX entries) and the
# same messages. Beside each conversion of the work tree, its floor measured right after it (see
# bench/floor_common.sh). Last, the engine benchmark of both at 10^6 records, and IMPORTXML's
# statements per second of each build against that build's append rate.
#
# Usage: bench/compare.sh REF
#   COUNT=N        units per mode (default 100000: statements, lines, records or companies)
#   MODES="A B"    the cases to convert (default: all below): a mode word, IMPORTXML06-5.06 for
#                  IMPORTXML06's statements in the layout 5.06, either with ":recurring" for people
#                  recurring in random order (bench/floor_common.sh, case_mode)
#   ENGINE=0       skip the engine benchmark
#   REF_BUILD=DIR  use this existing build of REF (with TELMO_RANDOM_SEED) instead of building it
#   WORK_BUILD=DIR use this existing build of the work tree instead of building it
#
# Times are wall clock and processor time (user + system) of each conversion; the ratio is taken
# of processor time, the steadier figure on a machine shared with other work. "floor" is the
# processor time of reading the input once and writing the bytes the work tree's conversion wrote
# once (median of 3 runs), "work/floor" the work tree's processor time over it. Both builds draw the
# same UNIC values (TELMO_RANDOM_SEED); a REF older than that setting gets it applied to its
# temporary worktree (the change of app/program.* in the commit that added it).
set -euo pipefail

ref=${1:?usage: bench/compare.sh REF}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
count=${COUNT:-100000}
modes=${MODES:-"IMPORTXML IMPORTXML06 IMPORTXML06-5.06 ANK2DBF ANKXML2DBF SZVXML2DBF KOMPAS2QUICKSALES
  IMPORTXML:recurring IMPORTXML06:recurring IMPORTXML06-5.06:recurring ANK2DBF:recurring
  ANKXML2DBF:recurring SZVXML2DBF:recurring IMPORTNDFL02 IMPORTNDFL02:recurring"}
seed_commit=5648119
out="$root/build-compare"
sha=$(git -C "$root" rev-parse --short "$ref^{commit}")
ref_src="$out/src-$sha"
ref_build=${REF_BUILD:-"$out/build-$sha"}
work_build=${WORK_BUILD:-"$out/build-work"}
inputs="$out/inputs"
runs="$out/runs"
mkdir -p "$out" "$inputs"

# The REF sources, with the seed setting when it lacks it.
if [[ -z ${REF_BUILD:-} && ! -d $ref_src ]]; then
  git -C "$root" worktree add --detach "$ref_src" "$sha" >/dev/null
  # The program's start-up values moved from app/ to run/ later; a REF with run/ has the seed.
  if [[ ! -f $ref_src/run/program.cpp ]] && ! grep -q TELMO_RANDOM_SEED "$ref_src/app/program.cpp"; then
    git -C "$root" diff "$seed_commit^" "$seed_commit" -- app/program.cpp app/program.h |
      git -C "$ref_src" apply
    echo "REF $sha lacks TELMO_RANDOM_SEED: applied the app/program.* change of $seed_commit"
  fi
fi

# Builds the program from $1 into $2, with the further targets after them; through ccache when
# it is installed.
build() {
  local src=$1 dir=$2 launcher=()
  # ccache, where the machine has it, spares rebuilding what both trees share.
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  CCACHE_BASEDIR=${CCACHE_BASEDIR:-/work} cmake -S "$src" -B "$dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
  CCACHE_BASEDIR=${CCACHE_BASEDIR:-/work} cmake --build "$dir" -j2 \
    --target telmo-import make-archive sample-archive engine_bench "${@:3}" >/dev/null
}
if [[ -z ${REF_BUILD:-} ]]; then
  echo "building $sha ..."
  build "$ref_src" "$ref_build"
fi
if [[ -z ${WORK_BUILD:-} ]]; then
  echo "building the work tree ..."
  build "$root" "$work_build" io_floor
fi
[[ -x $work_build/bench/io_floor ]] ||
  { echo "missing $work_build/bench/io_floor: build its target io_floor" >&2; exit 1; }
source "$root/bench/floor_common.sh"

# One archive for both builds, the work tree's (and for ANK2DBF the one with a big classifier).
make_bench_archives "$out" "$work_build"

export TELMO_RANDOM_SEED=20061231

# Converts $3 with build $2 in mode $1 on a fresh archive $4 (timed_conversion); prints "wall
# processor".
convert() {
  local times
  times=$(timed_conversion "$1" "$2" "$3" "$4" "$out") || exit 1
  awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' <<<"$times"
}

printf "%-28s %9s %9s %10s %10s %7s %8s %10s %19s  %s\n" case "ref wall" "work wall" \
  "ref proc" "work proc" ratio floor work/floor "calls/1e5 ref work" output
different=0
rm -rf "$runs"
mkdir -p "$runs"
for case in $modes; do
  mode=$(case_mode "$case")
  input="$inputs/$case.$count"
  generate_case "$case" "$count" "$input"
  read -r ref_wall ref_proc <<<"$(convert "$mode" "$ref_build" "$input" "$runs/$case-ref")"
  read -r work_wall work_proc <<<"$(convert "$mode" "$work_build" "$input" "$runs/$case-work")"
  written_files "$runs/$case-work.before" "$runs/$case-work" >"$runs/$case-work.written"
  floor=$(floor_seconds "$work_build/bench/io_floor" "$input" "$runs/$case-work" \
    "$runs/$case-work.written")
  ref_calls=$(syscall_count "$mode" "$ref_build" "$input" "$runs/$case-ref-strace" "$out")
  work_calls=$(syscall_count "$mode" "$work_build" "$input" "$runs/$case-work-strace" "$out")
  [[ $case == IMPORTXML ]] && importxml_proc="$ref_proc $work_proc"
  verdict=same
  # The messages name the archive (the report's path), which differs between the two runs.
  if ! python3 "$root/scripts/same-output.py" "$runs/$case-ref" "$runs/$case-work" \
      >"$runs/$case.diff" ||
    ! cmp -s <(sed "s|$runs/$case-ref|ARCHIVE|g" "$runs/$case-ref.messages") \
      <(sed "s|$runs/$case-work|ARCHIVE|g" "$runs/$case-work.messages"); then
    verdict="DIFFERENT (see $runs/$case.diff and the messages)"
    different=1
  fi
  awk -v m="$case" -v rw="$ref_wall" -v ww="$work_wall" -v rp="$ref_proc" -v wp="$work_proc" \
    -v fl="$floor" -v rc="$ref_calls" -v wc="$work_calls" -v n="$count" -v v="$verdict" '
    function per(calls) { return calls == "-" ? "-" : sprintf("%.0f", calls * 100000 / n) }
    BEGIN {
      printf "%-28s %8.2fs %8.2fs %9.2fs %9.2fs %6.1fx %7.3fs %9.1fx %9s %9s  %s\n",
        m, rw, ww, rp, wp, (wp > 0 ? rp / wp : 0), fl, (fl > 0 ? wp / fl : 0), per(rc), per(wc), v }'
done

if [[ ${ENGINE:-1} != 0 ]]; then
  echo "engine benchmark at 10^6 records (items per second of processor time):"
  rates=()
  for side in "$sha:$ref_build" "work:$work_build"; do
    "${side#*:}/bench/engine_bench" --benchmark_filter='/1000000$' \
      --benchmark_format=csv 2>/dev/null >"$runs/engine-${side%%:*}.csv"
    awk -F, -v s="${side%%:*}" '/^"BM_/ { gsub(/"/, "", $1); printf "  %-7s %-28s %12.0f/s\n", s, $1, $7 }' \
      "$runs/engine-${side%%:*}.csv"
    rates+=("$(awk -F, '/^"BM_AppendIndexed/ { print $7 }' "$runs/engine-${side%%:*}.csv")")
  done
  if [[ -n ${importxml_proc:-} && -n ${rates[0]} && -n ${rates[1]} ]]; then
    read -r ref_proc work_proc <<<"$importxml_proc"
    awk -v n="$count" -v s="$sha" -v rp="$ref_proc" -v wp="$work_proc" -v rr="${rates[0]}" \
      -v wr="${rates[1]}" 'BEGIN {
        printf "IMPORTXML statements/s of processor time against the same build'"'"'s append rate:\n"
        printf "  %-7s %12.0f/s  %.2fx\n", s, n / rp, n / rp / rr
        printf "  %-7s %12.0f/s  %.2fx\n", "work", n / wp, n / wp / wr }'
  fi
fi
exit $different
