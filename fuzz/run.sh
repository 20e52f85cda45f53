#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang and runs each for SECONDS (default 60).
#   fuzz/run.sh [SECONDS] [HARNESS...]
# Corpora live in build-fuzz/corpus/<harness>, seeded from the samples of samples/modes.tsv (each
# behind the byte that selects its mode in the mode harnesses: fuzz/make_seeds.py), the sample
# archive and the kept findings; a new crashing input is copied to fuzz/regressions/<target>/ and
# the script fails. Printed for each harness: its inputs per second over all its processes, and the
# last line of each process (executions, coverage, its own inputs per second).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
build=build-fuzz
if [ ! -f "$build/build.ninja" ]; then
  CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTELMO_FUZZ=ON -DTELMO_TESTS=OFF -DTELMO_BENCH=OFF > /dev/null
fi
harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  harnesses=(line_reader split_comma_line element xml_modes text_modes engine_files)
fi
targets=()
for h in "${harnesses[@]}"; do targets+=("${h}_fuzz"); done
cmake --build "$build" -j2 --target "${targets[@]}" > /dev/null

# The harnesses that read their input from a scratch file write it there for every input: in a
# folder kept in memory that costs no disk. (The harnesses of the modes keep their archive and
# input in a file system of their own in memory: fuzz/fuzz_targets.cpp.)
if [[ -z ${TMPDIR:-} && -d /dev/shm && -w /dev/shm ]]; then
  export TMPDIR=/dev/shm
fi

# An input of a mode harness runs a whole conversion, whose features are so many that the entropic
# schedule's bookkeeping of them costs as much as the conversion: those harnesses go without it.
# Allocation stacks of two frames and a quarantine of 4 MB keep the sanitizer's share of each
# input low (a conversion allocates about 5 MB: a freed block still waits about one conversion
# before it is used again, and the blocks handed out are still in the cache), and with leaks not looked for (the harnesses keep state from input to input) no
# allocation is counted; a finding is replayed with full stacks by the suite's sanitizer build
# (tests/fuzz/fuzz_regressions_test.cpp).
sanitizer_options=detect_leaks=0:malloc_context_size=2:quarantine_size_mb=4
harness_options() {
  case "$1" in
    xml_modes | text_modes) echo -entropic=0 ;;
  esac
}

# Each harness runs in as many processes as the suite's machine has cores (TELMO_FUZZ_JOBS,
# default 2), sharing one corpus (libFuzzer's -jobs: each process takes up what the others add to
# it). Their logs are fuzz-N.log in the harness's artifacts folder; the line printed sums their
# inputs over the run's time, and shows the last line of each.
jobs=${TELMO_FUZZ_JOBS:-2}
root=$PWD
status=0
for h in "${harnesses[@]}"; do
  corpus="$build/corpus/$h"
  artifacts="$root/$build/artifacts/$h"
  rm -rf "$artifacts"
  mkdir -p "$corpus" "fuzz/regressions/$h" "$artifacts"
  seeds="$build/seeds/$h"
  rm -rf "$seeds" && mkdir -p "$seeds"
  python3 fuzz/make_seeds.py "$h" "$seeds" "$build/sample-archive"
  start=$SECONDS
  # shellcheck disable=SC2046  # the options are words
  if (cd "$artifacts" && ASAN_OPTIONS=$sanitizer_options "$root/$build/fuzz/${h}_fuzz" \
      $(harness_options "$h") -jobs="$jobs" -workers="$jobs" -max_total_time="$seconds" -timeout=20 \
      -rss_limit_mb=2048 -max_len=65536 -detect_leaks=0 -artifact_prefix="$artifacts/" \
      "$root/$corpus" "$root/$seeds" "$root/fuzz/regressions/$h" > run.txt 2>&1); then
    elapsed=$((SECONDS - start > 0 ? SECONDS - start : 1))
    inputs=0
    for log in "$artifacts"/fuzz-*.log; do
      last=$(grep -E '^#[0-9]+' "$log" | tail -n 1)
      last=${last#\#}
      inputs=$((inputs + ${last%%[!0-9]*}))
    done
    echo "$h: $inputs inputs in $elapsed s, $((inputs / elapsed))/s in $jobs processes"
    for log in "$artifacts"/fuzz-*.log; do echo "  $(grep -E '^#[0-9]+' "$log" | tail -n 1)"; done
  else
    status=1
    echo "$h: FINDING (logs: $artifacts/fuzz-*.log)"
    for crash in "$artifacts"/{crash,timeout,oom,leak}-*; do
      [ -f "$crash" ] && cp "$crash" "fuzz/regressions/$h/" && echo "  kept $(basename "$crash")"
    done
  fi
done
exit $status
