#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang and runs each for SECONDS (default 60).
#   fuzz/run.sh [SECONDS] [HARNESS...]
# Corpora live in build-fuzz/corpus/<harness>, seeded from samples/input, the sample archive and the
# kept findings; a new crashing input is copied to fuzz/regressions/<target>/ and the script
# fails. The last line of each run (executions, coverage) is printed.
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

# The harnesses of the modes build an archive and convert into it for every input: on a file
# system kept in memory, where a sync costs nothing, they run several times as fast.
if [[ -z ${TMPDIR:-} && -d /dev/shm && -w /dev/shm ]]; then
  export TMPDIR=/dev/shm
fi

status=0
for h in "${harnesses[@]}"; do
  corpus="$build/corpus/$h"
  rm -rf "$build/artifacts/$h"
  mkdir -p "$corpus" "fuzz/regressions/$h" "$build/artifacts/$h"
  seeds="$build/seeds/$h"
  rm -rf "$seeds" && mkdir -p "$seeds"
  python3 fuzz/make_seeds.py "$h" "$seeds" "$build/sample-archive"
  log="$build/artifacts/$h/log.txt"
  if ASAN_OPTIONS=detect_leaks=0 "$build/fuzz/${h}_fuzz" -max_total_time="$seconds" -timeout=20 \
      -rss_limit_mb=2048 -max_len=65536 -artifact_prefix="$build/artifacts/$h/" \
      "$corpus" "$seeds" "fuzz/regressions/$h" > "$log" 2>&1; then
    echo "$h: $(grep -E '^#[0-9]+' "$log" | tail -n 1)"
  else
    status=1
    echo "$h: FINDING (log: $log)"
    for crash in "$build/artifacts/$h"/{crash,timeout,oom,leak}-*; do
      [ -f "$crash" ] && cp "$crash" "fuzz/regressions/$h/" && echo "  kept $(basename "$crash")"
    done
  fi
done
exit $status
