# shellcheck shell=bash
# The floor of a conversion, and the archives the conversions run on, shared by bench/floor.sh
# and bench/compare.sh (sourced):
#   source "$(dirname "${BASH_SOURCE[0]}")/floor_common.sh"
#
# The floor is what reading the conversion's input once and writing its output's bytes once costs
# on this machine, now: build/bench/io_floor reads the input file whole and writes, beside each
# file the conversion wrote, a new file of the same size (named floor~NAME), in pieces of 1 MiB,
# without syncing. It is timed as the conversion is, as a whole process, in processor time (user +
# system). Which files the conversion wrote is measured, not listed: every file under the archive
# whose inode, size and modification time no file had before the run (file_states before and
# after); files the run only renamed or moved (the replaced files it keeps in its undo set) keep
# all three and do not count.

# Prints one line "inode size mtime<TAB>path" for each file under DIR (paths relative to DIR).
file_states() {
  find "$1" -type f -printf '%i %s %T@\t%P\n' | sort
}

# Prints one line "size<TAB>path" for each file under DIR that is not in BEFORE (file_states of
# DIR taken before the run), in path order.
written_files() {
  local before=$1 dir=$2
  file_states "$dir" | awk -F'\t' 'NR == FNR { seen[$1] = 1; next }
    !($1 in seen) { split($1, state, " "); print state[2] "\t" $2 }' "$before" - | sort -t$'\t' -k2
}

# Prints "files bytes" of WRITTEN (written_files output).
written_total() {
  awk -F'\t' '{ bytes += $1 } END { printf "%d %d\n", NR, bytes }' "$1"
}

# Runs IO_FLOOR on INPUT with one new file beside each file of WRITTEN (written_files of DIR),
# RUNS times (default 3), checks that it wrote every byte and removes its files after each run;
# prints the median processor seconds (user + system) of one run.
floor_seconds() {
  local io_floor=$1 input=$2 dir=$3 written=$4 runs=${5:-3} size path target times run
  local -a args=() targets=() sizes=() seconds=()
  while IFS=$'\t' read -r size path; do
    target="$dir/$(dirname "$path")/floor~$(basename "$path")"
    args+=("$target" "$size")
    targets+=("$target")
    sizes+=("$size")
  done <"$written"
  for ((run = 0; run < runs; run++)); do
    rm -f "${targets[@]}"
    times=$({ TIMEFORMAT='%3U %3S'; time "$io_floor" "$input" "${args[@]}"; } 2>&1) ||
      { echo "io_floor failed: $times" >&2; return 1; }
    for i in "${!targets[@]}"; do
      [[ $(stat -c %s "${targets[$i]}") == "${sizes[$i]}" ]] ||
        { echo "io_floor wrote ${targets[$i]} short" >&2; return 1; }
    done
    seconds+=("$(awk '{ printf "%.3f", $1 + $2 }' <<<"$times")")
  done
  rm -f "${targets[@]}"
  printf '%s\n' "${seconds[@]}" | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

# Makes the archives the conversions run on, under OUT: OUT/archive, the sample archive of BUILD,
# and OUT/archive-big, the same with an address classifier of 10^4 rows (for ANK2DBF).
make_bench_archives() {
  local out=$1 build=$2 root
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  rm -rf "$out/archive" "$out/archive-big" "$out/archive-source"
  cp -r "$build/sample-archive" "$out/archive"
  rm -f "$out/archive/.stamp"
  cp -r "$root/samples/archive" "$out/archive-source"
  python3 "$root/bench/generate.py" classifier "$out/archive-source/kladr/K_TOWN.csv"
  "$build/make-archive" "$out/archive-source" "$out/archive-big" >/dev/null
}

# A benchmark case is a mode word, or IMPORTXML06-5.06 (IMPORTXML06's statements in the 2-NDFL
# layout 5.06), either followed by ":recurring" for the shape of real files (people recurring in
# random order, three units each on average; bench/generate.py). Prints the mode word of CASE.
case_mode() {
  local mode=${1%%:*}
  echo "${mode%-5.06}"
}

# Writes the input of CASE with COUNT units to PATH, unless it is there already.
generate_case() {
  local case=$1 count=$2 path=$3 root shape=()
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  [[ $case == *:recurring ]] && shape=(recurring)
  [[ -f $path ]] || python3 "$root/bench/generate.py" "${case%%:*}" "$count" "$path" "${shape[@]}"
}

# Prints how many system calls one conversion of INPUT by BUILD in MODE makes (strace -c -f, on a
# fresh archive at TARGET as timed_conversion makes it), or "-" without strace.
syscall_count() {
  local mode=$1 build=$2 input=$3 target=$4 out=$5 source
  command -v strace >/dev/null || { echo "-"; return; }
  source="$out/archive"
  [[ $mode == ANK2DBF ]] && source="$out/archive-big"
  rm -rf "$target"
  cp -r "$source" "$target"
  strace -f -c -o "$target.strace" "$build/telmo-import" "$mode" --input "$input" \
    --archive "$target" >/dev/null 2>&1 || { echo "-"; return; }
  awk '$NF == "total" { print $4 }' "$target.strace"
  rm -rf "$target"
}

# Converts INPUT with BUILD's telmo-import in MODE on a fresh copy, at TARGET, of the archive that
# make_bench_archives made under OUT (the big one for ANK2DBF). The archive's files before the
# conversion are listed in TARGET.before (file_states), its messages in TARGET.messages. Prints
# "wall user system" in seconds; ends the script when the conversion fails.
timed_conversion() {
  local mode=$1 build=$2 input=$3 target=$4 out=$5 source times
  source="$out/archive"
  [[ $mode == ANK2DBF ]] && source="$out/archive-big"
  rm -rf "$target"
  cp -r "$source" "$target"
  file_states "$target" >"$target.before"
  times=$({ TIMEFORMAT='%3R %3U %3S'; time "$build/telmo-import" "$mode" --input "$input" \
    --archive "$target" >"$target.messages" 2>&1; } 2>&1) ||
    { echo "$mode failed in $build: $(head -c 300 "$target.messages")" >&2; exit 1; }
  echo "$times"
}
