#!/usr/bin/env bash
# Runs a command on the X display named by DISPLAY, or, when none is set, on a virtual display of
# its own (xvfb-run): scripts/on-display.sh COMMAND ARGS...
set -euo pipefail
if [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi
exec xvfb-run -a "$@"
