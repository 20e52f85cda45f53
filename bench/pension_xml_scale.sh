#!/usr/bin/env bash
# How modes ANKXML2DBF and SZVXML2DBF scale: converts generated pension-fund XML files of 10^4
# and 10^5 records (each record over several lines, every fifth line pair holding two records,
# every tenth record a second one of the person before it) in batch mode on a scratch copy of the
# sample archive, and prints records per second and the ratio of the two times (linear: about 10).
#
# Usage: bench/pension_xml_scale.sh [BUILD_DIR]   (default: build; telmo-import and
# sample-archive are taken from there)
source "$(dirname "$0")/scale_common.sh" "$@"

# Writes a file of $1 records to $2 for mode $3 (ANKXML2DBF or SZVXML2DBF; 1251, CR LF).
generate() {
  python3 "$root/bench/generate.py" "$3" "$1" "$2"
}

for mode in ANKXML2DBF SZVXML2DBF; do
  scale_mode "$mode" records "PFR-700-bench.xml"
done
