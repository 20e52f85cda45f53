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
python3 - "$work/source/kladr/K_TOWN.csv" <<'PY'
import sys

path = sys.argv[1]
with open(path, encoding="utf-8") as f:
    header, *sample = f.read().splitlines()
letters = "АБВГДЕЖЗИКЛМНОПРСТУФХЦЧШЭЮЯ"

def word(n):
    text = ""
    while True:
        text += letters[n % len(letters)]
        n //= len(letters)
        if n == 0:
            return text

kinds = ["Г", "ПГТ", "С", "Р-Н", "Д"]
with open(path, "w", encoding="utf-8") as out:
    out.write(header + "\n")
    for i in range(10000 - len(sample)):
        out.write("НАСЕЛЕННЫЙ ПУНКТ %s,%s,%02d%011d\n" % (word(i), kinds[i % 5], i % 89 + 1, i))
    out.write("\n".join(sample) + "\n")
PY
"$build/make-archive" "$work/source" "$work/big-archive" >/dev/null
archive_source="$work/big-archive"

# Writes a questionnaire file of $1 lines to $2 (code page 866, CR LF).
generate() {
  python3 - "$1" "$2" <<'PY'
import sys

count, path = int(sys.argv[1]), sys.argv[2]
letters = "АБВГДЕЖЗИКЛМНОПРСТУФХЦЧШЭЮЯ"

def word(n):
    text = ""
    while True:
        text += letters[n % len(letters)]
        n //= len(letters)
        if n == 0:
            return text

kinds = ["Г", "ПГТ", "С", "Р-Н", "Д"]
documents = ["ПАСПОРТ РОССИИ", "ПАСПОРТ", "ВОЕННЫЙ БИЛЕТ", "ИНПАСПОРТ", "СВИД О РОЖД", "ПРАВА"]
regions = ["СВЕРДЛОВСКАЯ ОБЛ", "ЧЕЛЯБИНСКАЯ ОБЛ", "МОСКВА Г", "БАШКОРТОСТАН РЕСП", "НЕТ ТАКОЙ ОБЛ"]
with open(path, "wb") as out:
    def put(text):
        out.write((text + "\r\n").encode("cp866"))
    put("01,ЗГЛВ,ВЕРСИЯ 07.00")
    put("02,ОТПР,075-001-012345")
    put("03,ПОЛУ,УПФР")
    put("04,ПАЧК,АНКТ,0001")
    for i in range(count):
        if i % 3 == 0:
            row = i * 7919 % 9964
            region = "НАСЕЛЕННЫЙ ПУНКТ %s %s" % (word(row), kinds[row % 5])
        else:
            region = regions[i % len(regions)]
        country = "840" if i % 50 == 49 else ""
        fields = [str(i + 5), "АНКТ", "", "Ф" + word(i), "ИМЯ" + word(i % 97), "ОТЧ" + word(i % 89),
                  "Ж" if i % 2 else "М", "", "%02d/%02d/19%02d" % (i % 28 + 1, i % 12 + 1, i % 60 + 40),
                  "СТАНДАРТНОЕ", "ЕКАТЕРИНБУРГ", "", "", "РОССИЯ", "", "", "", "",
                  documents[i % len(documents)], "", "65", "%02d" % (i % 100), "%06d" % (i % 1000000),
                  "12/05/2003", '"ОВД ЛЕНИНСКОГО Р-НА"', country,
                  "6%05d" % (i % 100000), region, "", "ЕКАТЕРИНБУРГ Г" if i % 4 else "", "",
                  "ЛЕНИНА УЛ", str(i % 200 + 1), "", str(i % 300 + 1), '"ООО ""УРАЛ"", ЦЕХ 2"']
        put(",".join(fields))
PY
}

scale_mode ANK2DBF lines "ank00.001"
