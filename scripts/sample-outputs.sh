#!/usr/bin/env bash
# Converts every sample input, each into its own fresh copy of the sample archive, and leaves the
# archives under OUT/MODE-N. Used to check that two builds write the same tables:
#
#   scripts/sample-outputs.sh BUILD_A OUT_A; scripts/sample-outputs.sh BUILD_B OUT_B
#   scripts/same-output.py OUT_A OUT_B
#
# BUILD is a build folder holding telmo-import (or telmo-import.exe, run through RUNNER, for
# example "wine64") and sample-archive. Exit code 1 when a conversion fails.
# Both builds draw the same UNIC values (TELMO_RANDOM_SEED).
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "$1" && pwd)"
out="$2"
runner="${RUNNER:-}"
export TELMO_RANDOM_SEED=20061231  # the same UNIC values in both builds
program="$build/telmo-import"
[ -x "$program" ] || program="$build/telmo-import.exe"

samples="$root/samples/input"
runs=(
  "IMPORTNDFL02 ndfl02.txt"
  "IMPORTXML ndfl_statements.xml"
  "IMPORTXML06 ДОХОД_2НДФЛ_7701_7701234567_2006.xml"
  "ANK2DBF ank00.001"
  "ANKXML2DBF PFR-700-Y-2005-ORG-075-001-012345-DCK-00001-DPT-000000-DCK-00000.xml"
  "SZVXML2DBF PFR-700-Y-2005-ORG-075-001-012345-DCK-00002-DPT-000000-DCK-00000.xml"
  "KOMPAS2QUICKSALES kompas_export.txt"
  "SKYNET2QUICKSALES kompas_export.txt"
  "IMPORTXML06 NO_NDFL2_7701_7701_7701234567770101001_20210301_9A1E5B44-7C2D-4F0A-8E63-1B2C3D4E5F60.xml"
  "IMPORTXML06 NO_NDFL6.2_7702_7702_7702000000770201001_20240201_5D2C1B7E-3A4F-4E21-9C0B-2F6D8E1A7B30.xml"
)

rm -rf "$out"
mkdir -p "$out"
failed=0
n=0
for run in "${runs[@]}"; do
  mode="${run%% *}"
  input="$samples/${run#* }"
  n=$((n + 1))
  archive="$out/$mode-$n"
  cp -r "$build/sample-archive" "$archive"
  rm -f "$archive/.stamp"
  if ! $runner "$program" "$mode" --input "$input" --archive "$archive" > "$archive.messages" 2>&1; then
    echo "$mode failed: $(cat "$archive.messages")" >&2
    failed=1
  fi
done
exit $failed
