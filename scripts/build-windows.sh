#!/usr/bin/env bash
# Cross-builds the Windows programs into build-windows/ (build-windows/telmo-import.exe and
# build-windows/telmo-dbf.exe, each one statically linked file, no DLL to ship) with Debian's
# mingw-w64, and the sample archive beside them (built by make-archive.exe under wine).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build-windows" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DTELMO_BENCH=OFF "$@" > /dev/null
cmake --build "$root/build-windows" -j2
