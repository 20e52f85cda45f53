#!/usr/bin/env bash
# Converts every sample input that samples/modes.tsv lists, each into its own fresh copy of the
# sample archive, and leaves the archives under OUT/MODE-N. Used to check that two builds write
# the same tables:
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
# One run for each line of the manifest: "MODE FILE".
runs=()
while IFS=$'\t' read -r mode file; do
  [[ -z "$mode" || "$mode" == \#* ]] && continue
  runs+=("$mode $file")
done < "$root/samples/modes.tsv"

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
