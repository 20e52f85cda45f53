#!/usr/bin/env bash
# How modes ANKXML2DBF and SZVXML2DBF scale: converts generated pension-fund XML files of 10^4
# and 10^5 records (each record over several lines, every fifth line pair holding two records,
# every tenth record a second one of the person before it) in batch mode on a scratch copy of the
# sample archive, and prints records per second and the ratio of the two times (linear: about 10).
#
# Usage: bench/pension_xml_scale.sh [BUILD_DIR]   (default: build; telmo-import and
# sample-archive are taken from there)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
for needed in "$build/telmo-import" "$build/sample-archive"; do
  [[ -e $needed ]] || { echo "missing $needed: build the project first" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/pension-xml-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Writes a file of mode $1 (ANKXML2DBF or SZVXML2DBF) with $2 records to $3 (1251, CR LF).
generate() {
  python3 - "$1" "$2" "$3" <<'PY'
import sys

mode, count, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
letters = "АБВГДЕЖЗИКЛМНОПРСТУФХЦЧШЭЮЯ"

def word(n):
    text = ""
    while True:
        text += letters[n % len(letters)]
        n //= len(letters)
        if n == 0:
            return text

def place(tag, name, socr):
    return ("<%s><ГеографическоеНазвание>%s</ГеографическоеНазвание><Сокращение>%s</Сокращение>"
            "</%s>" % (tag, name, socr, tag))

def record(i):
    person = i - 1 if i % 10 == 9 else i
    names = ("<ФИО><Фамилия>Ф%s</Фамилия><Имя>ИМЯ%s</Имя><Отчество>ОТЧ%s</Отчество></ФИО>"
             % (word(person), word(person % 97), word(person % 89)))
    if mode == "SZVXML2DBF":
        return ['<ИС_СЗВ-4-1 ТипСведений="ИСХОДНАЯ">', "<НомерВпачке>%d</НомерВпачке>" % i,
                "<СтраховойНомер>%03d-%03d-%03d %02d</СтраховойНомер>"
                % (person % 1000, person // 1000 % 1000, i % 1000, i % 100), names,
                "<ТипДоговора>ТРУДОВОЙ</ТипДоговора>",
                "<СуммаВзносовНаСтраховую><Начислено>%d.50</Начислено></СуммаВзносовНаСтраховую>"
                % (1000 + i % 5000), "</ИС_СЗВ-4-1>"]
    return ["<АНКЕТА_ЗЛ>", "<НомерВпачке>%d</НомерВпачке>" % i, names,
            "<Пол>%s</Пол>" % ("ЖЕНСКИЙ" if i % 2 else "МУЖСКОЙ"),
            "<ДатаРождения>%02d.%02d.19%02d</ДатаРождения>" % (i % 28 + 1, i % 12 + 1, i % 60 + 40),
            "<УдостоверяющийДокумент><ТипУдостоверяющего>ПАСПОРТ РОССИИ</ТипУдостоверяющего>",
            "<Документ><СерияРимскиеЦифры>65 %02d</СерияРимскиеЦифры>"
            "<НомерУдостоверяющего>%06d</НомерУдостоверяющего></Документ>" % (i % 100, i % 1000000),
            "</УдостоверяющийДокумент>", "<АдресРегистрации><РоссийскийАдрес>",
            "<Индекс>6%05d</Индекс>" % (i % 100000),
            place("Регион", "СВЕРДЛОВСКАЯ", "ОБЛ") + place("Город", "ЕКАТЕРИНБУРГ", "Г"),
            place("Улица", "ЛЕНИНА", "УЛ") + "<Дом><Номер>%d</Номер></Дом>" % (i % 200 + 1),
            "<Квартира><Номер>%d</Номер></Квартира>" % (i % 300 + 1),
            "</РоссийскийАдрес></АдресРегистрации>", "</АНКЕТА_ЗЛ>"]

with open(path, "wb") as out:
    def put(text):
        out.write((text + "\r\n").encode("cp1251"))
    put('<?xml version="1.0" encoding="Windows-1251"?>')
    put("<ФайлПФР><ПачкаВходящихДокументов>")
    i = 0
    while i < count:
        if i % 5 == 4 and i + 1 < count:
            put("".join(record(i)) + "".join(record(i + 1)))
            i += 2
        else:
            for line in record(i):
                put(line)
            i += 1
    put("</ПачкаВходящихДокументов></ФайлПФР>")
PY
}

# Converts $2 records of mode $1; prints the seconds the conversion took.
convert() {
  local mode=$1 count=$2 input="$work/PFR-700-$2.xml" archive="$work/archive-$2"
  generate "$mode" "$count" "$input"
  cp -r "$build/sample-archive" "$archive"
  local output times
  # Wall-clock seconds, then processor seconds (user + system) of the conversion.
  times=$({ TIMEFORMAT='%R %U %S'; time "$build/telmo-import" "$mode" --input "$input" --archive "$archive" >"$work/output" 2>&1; } 2>&1)
  output=$(<"$work/output")
  if [[ $output != "Добавлено $count строк" ]]; then
    echo "unexpected output for $count records of $mode: $output" >&2
    exit 1
  fi
  rm -rf "$archive" "$input"
  awk '{ print $1, $2 + $3 }' <<<"$times"
}

for mode in ANKXML2DBF SZVXML2DBF; do
  read -r small small_cpu <<<"$(convert "$mode" 10000)"
  read -r large large_cpu <<<"$(convert "$mode" 100000)"
  awk -v m="$mode" -v s="$small" -v l="$large" -v sc="$small_cpu" -v lc="$large_cpu" 'BEGIN {
    printf "%s  10^4 records: %7.2f s  %8.0f records/s  (processor %6.2f s)\n", m, s, 10000 / s, sc
    printf "%s  10^5 records: %7.2f s  %8.0f records/s  (processor %6.2f s)\n", m, l, 100000 / l, lc
    printf "%s  time ratio 10^5 / 10^4: %.2f, processor time ratio %.2f (linear: about 10)\n", m,
      l / s, lc / sc
  }'
done
