#!/usr/bin/env bash
# How modes ANKXML2DBF and SZVXML2DBF scale: converts generated pension-fund XML files of 10^4
# and 10^5 records (each record over several lines, every fifth line pair holding two records,
# every tenth record a second one of the person before it) in batch mode on a scratch copy of the
# sample archive, and prints records per second and the ratio of the two times (linear: about 10).
# Then SZVXML2DBF on an ERSV of the same persons (section 3, values in attributes), and the ratio
# of its time to SZV-4's at the larger size (target at most 1.3).
#
# Usage: bench/pension_xml_scale.sh [BUILD_DIR]   (default: build; telmo-import and
# sample-archive are taken from there)
source "$(dirname "$0")/scale_common.sh" "$@"

# Writes a file of $1 records to $2 for mode $3 (ANKXML2DBF or SZVXML2DBF; 1251, CR LF); with
# $layout "-ERSV" the same persons as an ERSV for SZVXML2DBF.
layout=""
generate() {
  python3 "$root/bench/generate.py" "$3$layout" "$1" "$2"
}

for mode in ANKXML2DBF SZVXML2DBF; do
  scale_mode "$mode" records "PFR-700-bench.xml"
done

# SZV-4 and ERSV of the same persons, side by side, the processor time of each at the larger size.
large=$((small * 10))
read -r szv4_wall szv4_cpu <<<"$(convert SZVXML2DBF "$large" "PFR-700-bench.xml")"
layout="-ERSV"
read -r ersv_wall ersv_cpu <<<"$(convert SZVXML2DBF "$large" "NO_RASCHSV_bench.xml")"
awk -v n="$large" -v sw="$szv4_wall" -v sc="$szv4_cpu" -v ew="$ersv_wall" -v ec="$ersv_cpu" 'BEGIN {
  printf "SZVXML2DBF  %7d persons: SZV-4 %6.2f s (processor %6.2f s), ERSV %6.2f s (processor %6.2f s)\n", n, sw, sc, ew, ec
  printf "SZVXML2DBF  ERSV / SZV-4: %.2f wall, %.2f processor (target at most 1.3)\n", ew / sw, ec / sc
}'
