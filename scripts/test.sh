#!/usr/bin/env bash
# Builds and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$root/scripts/build.sh"
ctest --test-dir "$root/build" --output-on-failure -j2
