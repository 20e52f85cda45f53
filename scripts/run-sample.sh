#!/usr/bin/env bash
# Converts the sample inputs in batch mode on a fresh copy of the sample archive (build/demo) and
# shows what each conversion wrote.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build.sh" || exit 1

build="$root/build"
demo="$build/demo"
rm -rf "$demo"
cp -r "$build/sample-archive" "$demo"
rm -f "$demo/.stamp"

# The 2006 statements come first; the others in name order.
mapfile -t inputs < <(find "$root/samples/input" -maxdepth 1 -type f -name 'ДОХОД_2НДФЛ_*.xml' | sort)
mapfile -t -O "${#inputs[@]}" inputs < <(find "$root/samples/input" -maxdepth 1 -type f \
  ! -name 'ДОХОД_2НДФЛ_*.xml' | sort)

failed=0
for input in "${inputs[@]}"; do
  # A file that fits no mode is passed over.
  mode="$("$build/telmo-import" detect "$input" 2>/dev/null)" || continue
  echo
  echo "=== $mode  $(basename "$input")"
  marker="$(mktemp)"
  sleep 1  # file times below one second apart are not told apart everywhere
  if ! "$build/telmo-import" "$mode" --input "$input" --archive "$demo"; then
    echo "*** $mode failed"
    failed=1
  fi
  while IFS= read -r -d '' written; do
    echo
    echo "--- ${written#"$demo"/}"
    case "${written,,}" in
      *.dbf)
        # An empty table is shown by its first line only.
        shown="$("$build/telmo-dbf" show "$written")" || failed=1
        if [[ "$(head -n 1 <<< "$shown")" == *": 0 records,"* ]]; then
          head -n 1 <<< "$shown"
        else
          printf '%s\n' "$shown"
        fi ;;
      *.txt) iconv -f CP1251 -t UTF-8 "$written" | tr '\t' '|' ;;
      *.ini) iconv -f CP1251 -t UTF-8 "$written" ;;
    esac
  done < <(find "$demo" -type f -newer "$marker" ! -iname telmo.ini \( -iname '*.dbf' -o -iname '*.txt' -o -iname '*.ini' \) -print0 | sort -z)
  rm -f "$marker"
done
echo
echo "The demo archive is in $demo"
exit $failed
