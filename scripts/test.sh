#!/usr/bin/env bash
# Builds and runs every test: the suite in the plain build; the suite built with AddressSanitizer
# and UndefinedBehaviorSanitizer (any report fails it); and a short run of every fuzz harness
# (TELMO_FUZZ_SECONDS each, default 20); then the Windows build's suite, window test and sample
# conversions under wine (scripts/windows-tests.sh).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$root/scripts/build.sh"
ctest --test-dir "$root/build" --output-on-failure -j2

echo "== the suite under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTELMO_SANITIZE=ON -DTELMO_BENCH=OFF > /dev/null
cmake --build "$root/build-asan" -j2
ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 \
  LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j2

echo "== fuzz harnesses, ${TELMO_FUZZ_SECONDS:-20} s each"
"$root/fuzz/run.sh" "${TELMO_FUZZ_SECONDS:-20}"

echo "== the Windows programs under wine"
"$root/scripts/windows-tests.sh"
