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
  python3 - "$3" "$1" "$2" <<'PY'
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

for mode in ANKXML2DBF SZVXML2DBF; do
  scale_mode "$mode" records "PFR-700-bench.xml"
done
