#!/usr/bin/env bash
# How mode ANK2DBF scales: converts generated questionnaire files of 10^4 and 10^5 lines in batch
# mode on a scratch archive whose address classifier holds 10^4 rows (the sample regions at its
# end), and prints lines per second and the ratio of the two times (linear: about 10). Every line
# asks both lookups: document kinds from the documents table, regions spread over the whole
# classifier, some of them not in it.
#
# Usage: bench/ank2dbf_scale.sh [BUILD_DIR]   (default: build; telmo-import and make-archive are
# taken from there)
source "$(dirname "$0")/scale_common.sh" "$@"

# The scratch archive: the sample archive with a classifier of 10^4 rows.
cp -r "$root/samples/archive" "$work/source"
python3 "$root/bench/generate.py" classifier "$work/source/kladr/K_TOWN.csv"
"$build/make-archive" "$work/source" "$work/big-archive" >/dev/null
archive_source="$work/big-archive"

# Writes a questionnaire file of $1 lines to $2 (code page 866, CR LF).
generate() {
  python3 "$root/bench/generate.py" ANK2DBF "$1" "$2"
}

scale_mode ANK2DBF lines "ank00.001"
