#!/usr/bin/env bash
# Scale benchmark of mode IMPORTXML06: converts generated 2006-layout statement files of 10^4 and
# 10^5 statements in batch mode on a scratch copy of the sample archive and prints statements per
# second and the ratio of the two times (linear time gives about 10).
#
# Usage: bench/importxml06_scale.sh [BUILD_DIR]   (default: build/ beside this folder)
source "$(dirname "$0")/scale_common.sh" "$@"

# Writes N statements in code page 1251 with CR LF line ends: one element per line, three income
# blocks and one deduction right each; every tenth statement is a second statement (another rate)
# of the person before it, and every fifth carries a notice.
generate() {
  python3 "$root/bench/generate.py" IMPORTXML06 "$1" "$2"
}

scale_mode IMPORTXML06 statements "ДОХОД_2НДФЛ_bench.xml"
