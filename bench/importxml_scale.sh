#!/usr/bin/env bash
# How mode IMPORTXML scales: converts generated XML statement files of 10^4 and 10^5 statements
# (three income entries in three months each, one deduction right, every tenth statement a second
# one of the person before it at another rate) in batch mode on a scratch copy of the sample
# archive, and prints statements per second and the ratio of the two times (linear: about 10).
#
# Usage: bench/importxml_scale.sh [BUILD_DIR]   (default: build; telmo-import and sample-archive
# are taken from there)
source "$(dirname "$0")/scale_common.sh" "$@"

# Writes an IMPORTXML file of $1 statements to $2 (code page 1251, CR LF).
generate() {
  python3 "$root/bench/generate.py" IMPORTXML "$1" "$2"
}

scale_mode IMPORTXML statements statements.xml
