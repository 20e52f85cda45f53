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
  python3 - "$1" "$2" <<'PY'
import sys

count, path = int(sys.argv[1]), sys.argv[2]
letters = "АБВГДЕЖЗИКЛМНОПРСТУФХЦЧШЭЮЯ"

def word(n):
    text = ""
    while True:
        text += letters[n % len(letters)].lower()
        n //= len(letters)
        if n == 0:
            return text

with open(path, "wb") as out:
    def put(text):
        out.write(text.replace("\n", "\r\n").encode("cp1251"))
    put('<?xml version="1.0" encoding="windows-1251"?>\n<Файл>\n<Документ>\n'
        '<СвНА><ИННЮЛ>7705123456</ИННЮЛ><КПП>770501001</КПП></СвНА>\n')
    for i in range(count):
        person = i - 1 if i % 10 == 9 else i
        rate = 35 if i % 10 == 9 else 13
        put("<ИнфЧаст>\n<НомСпр>%d</НомСпр>\n<ФизЛицо>\n" % (i + 1))
        put("<ИННФЛ>77%010d</ИННФЛ>\n<Статус>1</Статус>\n" % person)
        put("<Фамилия>Ф%s</Фамилия>\n<Имя>Имя%s</Имя>\n<Отчество>Отч%s</Отчество>\n"
            % (word(person).capitalize(), word(person % 97), word(person % 89)))
        put("<Пол>1</Пол>\n<ДатаРожд>%02d.%02d.19%02d</ДатаРожд>\n<Гражданство>643</Гражданство>\n"
            % (person % 28 + 1, person % 12 + 1, person % 60 + 40))
        put("<КодУдЛичн>21</КодУдЛичн>\n<СерНом>45 03 %06d</СерНом>\n" % (person % 1000000))
        put("<АдрМЖ>\n<КодСтр>643</КодСтр>\n<Индекс>1%05d</Индекс>\n<КодРегион>77</КодРегион>\n"
            "<Улица>Тверская ул</Улица>\n<Дом>%d</Дом>\n<Квартира>%d</Квартира>\n</АдрМЖ>\n"
            % (person % 100000, person % 200 + 1, person % 300 + 1))
        put("</ФизЛицо>\n<Ставка>%d</Ставка>\n" % rate)
        for k in range(3):
            month = (i + k) % 12 + 1
            put("<ДохВыч>\n<НомМес>%02d</НомМес>\n<КодДоход>2000</КодДоход>\n"
                "<СумДоход>%d.%02d</СумДоход>\n</ДохВыч>\n" % (month, 30000 + i % 5000, k))
        put("<ПравоВыч>\n<КодВыч>103</КодВыч>\n<СумВычет>1200.00</СумВычет>\n</ПравоВыч>\n")
        put("<НИОблСумм>90000.00</НИОблСумм>\n<НУОблСумм>11700.00</НУОблСумм>\n"
            "<СумПерНал>11700.00</СумПерНал>\n<ОКАТО>45286580000</ОКАТО>\n"
            "<КБК>18210102021011000110</КБК>\n</ИнфЧаст>\n")
    put("</Документ>\n</Файл>\n")
PY
}

scale_mode IMPORTXML statements statements.xml
