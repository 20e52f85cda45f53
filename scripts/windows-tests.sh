#!/usr/bin/env bash
# Tests the Windows programs on Linux: cross-builds them (scripts/build-windows.sh), runs the
# GoogleTest suite and the window test (on a virtual X display) under wine64, then converts every
# sample input with telmo-import.exe under wine and checks that the tables, "CRM.txt" and
# "IstDoh.ini" equal the Linux build's byte for byte (the Linux build in build/, built first).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
windows="$root/build-windows"

# Everything below runs on one virtual X display. Wine's desktop process starts with wine's
# services and serves the windows of every later program on the display it found then: started
# without one, it leaves the window test's program unable to make a window.
if [ -z "${TELMO_WINE_DISPLAY:-}" ]; then
  exec env TELMO_WINE_DISPLAY=1 xvfb-run -a "$0" "$@"
fi

"$root/scripts/build.sh"
"$root/scripts/build-windows.sh"
# One wine server for all the runs below, instead of one started (and waited for) per program.
# A server left running in the prefix (its desktop perhaps on another display) is ended first.
export WINEPREFIX="$windows/wine-prefix"
wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver64)"
"$wineserver" -k 2> /dev/null || true
"$wineserver" -w
"$wineserver" -p
trap '"$wineserver" -k 2> /dev/null || true' EXIT
# Wine's own services start with the first program and live as long as the server. Started here,
# with nothing of ours open, so that no pipe of ctest's stays held by them after a test ends.
"$root/scripts/wine.sh" wineboot.exe < /dev/null > /dev/null 2>&1

ctest --test-dir "$windows" --output-on-failure

RUNNER="$root/scripts/wine.sh" "$root/scripts/sample-outputs.sh" "$windows" "$windows/sample-outputs"
"$root/scripts/sample-outputs.sh" "$root/build" "$root/build/sample-outputs"
"$root/scripts/same-output.py" "$root/build/sample-outputs" "$windows/sample-outputs"
