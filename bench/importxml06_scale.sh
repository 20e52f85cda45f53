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
  python3 - "$1" "$2" <<'PY'
import sys
count, path = int(sys.argv[1]), sys.argv[2]
letters = "АБВГДЕЖЗИК"
def name(i):
    return "".join(letters[int(d)] for d in str(i))
head = ("<ГодДох>2006</ГодДох>\n<ИФНСНА>7701</ИФНСНА>\n<ИстДох>\n<ИННЮЛ>7701234567</ИННЮЛ>\n"
        "<КПП>770101001</КПП>\n<НаимОрг>ООО Альфа</НаимОрг>\n<ОКАТО>45286560000</ОКАТО>\n"
        "</ИстДох>\n")
with open(path, "wb") as out:
    out.write('<?xml version="1.0" encoding="windows-1251"?>\r\n<Файл>\r\n<Документ>\r\n'
              .encode("cp1251"))
    for i in range(count):
        person = i - 1 if i % 10 == 9 else i
        rate = 35 if i % 10 == 9 else 13
        parts = [f"<Справка>\n<НомСпр>{i + 1}</НомСпр>\n", head, "<ПолучДох>\n",
                 f"<ИННФЛ>{770100000000 + person}</ИННФЛ>\n<Статус>1</Статус>\n<ФИО>\n",
                 f"<Фамилия>Ф{name(person)}ОВ</Фамилия>\n<Имя>Иван</Имя>\n",
                 "<Отчество>Петрович</Отчество>\n</ФИО>\n<ДатаРожд>12.03.1970</ДатаРожд>\n",
                 "<АдрМЖРФ>\n<КодСтр>643</КодСтр>\n<Индекс>125047</Индекс>\n",
                 "<КодРегион>77</КодРегион>\n<Улица>Тверская ул</Улица>\n<Дом>1</Дом>\n",
                 "</АдрМЖРФ>\n</ПолучДох>\n<СведДох>\n", f"<Ставка>{rate}</Ставка>\n"]
        for month in (1, 2, 3):
            parts.append(f"<ДохВыч>\n<НомМес>{month:02d}</НомМес>\n<КодДоход>2000</КодДоход>\n"
                         f"<СумДоход>{1000 + i % 1000}.50</СумДоход>\n</ДохВыч>\n")
        parts.append("<ПравоВыч>\n<КодВычет>103</КодВычет>\n<СумВычет>400.00</СумВычет>\n"
                     "</ПравоВыч>\n")
        if i % 5 == 0:
            parts.append(f"<Уведом>\n<НомерУвед>{i}</НомерУвед>\n<ДатаУвед>15.02.2006</ДатаУвед>\n"
                         "</Уведом>\n")
        parts.append("<НИОблСумм>3004.50</НИОблСумм>\n<НУОблСумм>390.00</НУОблСумм>\n"
                     "</СведДох>\n</Справка>\n")
        out.write("".join(parts).replace("\n", "\r\n").encode("cp1251"))
    out.write("</Документ>\r\n</Файл>\r\n".encode("cp1251"))
PY
}

scale_mode IMPORTXML06 statements "ДОХОД_2НДФЛ_bench.xml"
