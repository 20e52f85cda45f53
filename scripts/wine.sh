#!/usr/bin/env bash
# Runs a Windows program under wine64 with the prefix inside build-windows/ (made on first use)
# and wine's own diagnostics silenced: scripts/wine.sh PROGRAM.exe ARGS...
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
wine="$(command -v wine64 || true)"
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
export WINEPREFIX="${WINEPREFIX:-$root/build-windows/wine-prefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no offer to install wine's .NET and HTML engines
exec "$wine" "$@"
