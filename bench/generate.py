#!/usr/bin/env python3
"""Writes generated input files for the benchmarks.

    bench/generate.py MODE COUNT PATH [recurring]
                                        an input of COUNT units (statements, lines, records or
                                        companies) for MODE; "recurring": people recur in
                                        random order, three units each on average (the shape of
                                        real files), instead of every tenth unit
    bench/generate.py classifier CSV    fills the address classifier source K_TOWN.csv of an
                                        archive source folder up to 10^4 rows (the sample rows
                                        at its end)

Modes: the mode words of samples/modes.tsv that have a generator here (all but
SKYNET2QUICKSALES), IMPORTXML06-5.06 (the statements of IMPORTXML06 in the 2-NDFL layout
5.06) and SZVXML2DBF-ERSV (the persons of SZVXML2DBF as section 3 of an ERSV). Without "recurring", every statement or record of every tenth unit is a second one of the
person before it.
"""
import os
import random
import sys

MANIFEST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples", "modes.tsv")

LETTERS = "АБВГДЕЖЗИКЛМНОПРСТУФХЦЧШЭЮЯ"


# The person of unit i. The easy shape: every tenth unit is a second one of the person before it.
# The shape of real files ("recurring"): each person has three units on average, in random order
# over the whole file, as a year's statements with several rates and corrections come.
_order = []


def person_of(i):
    if _order:
        return _order[i]
    return i - 1 if i % 10 == 9 else i


def recurring(count):
    order = [i // 3 for i in range(count)]
    random.Random(20061231).shuffle(order)
    return order


def word(n, lower=False):
    text = ""
    while True:
        letter = LETTERS[n % len(LETTERS)]
        text += letter.lower() if lower else letter
        n //= len(LETTERS)
        if n == 0:
            return text


def importxml(count, out):
    """Statements with three income entries in three months each and one deduction right."""
    def put(text):
        out.write(text.replace("\n", "\r\n").encode("cp1251"))
    put('<?xml version="1.0" encoding="windows-1251"?>\n<Файл>\n<Документ>\n'
        '<СвНА><ИННЮЛ>7705123456</ИННЮЛ><КПП>770501001</КПП></СвНА>\n')
    for i in range(count):
        person = person_of(i)
        rate = 35 if i % 10 == 9 else 13
        put("<ИнфЧаст>\n<НомСпр>%d</НомСпр>\n<ФизЛицо>\n" % (i + 1))
        put("<ИННФЛ>77%010d</ИННФЛ>\n<Статус>1</Статус>\n" % person)
        put("<Фамилия>Ф%s</Фамилия>\n<Имя>Имя%s</Имя>\n<Отчество>Отч%s</Отчество>\n"
            % (word(person, True).capitalize(), word(person % 97, True), word(person % 89, True)))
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


def importxml06(count, out):
    """2006-layout statements, one element per line: three income blocks and one deduction
    right each; every fifth carries a notice."""
    letters = "АБВГДЕЖЗИК"

    def name(i):
        return "".join(letters[int(d)] for d in str(i))
    head = ("<ГодДох>2006</ГодДох>\n<ИФНСНА>7701</ИФНСНА>\n<ИстДох>\n<ИННЮЛ>7701234567</ИННЮЛ>\n"
            "<КПП>770101001</КПП>\n<НаимОрг>ООО Альфа</НаимОрг>\n<ОКАТО>45286560000</ОКАТО>\n"
            "</ИстДох>\n")
    out.write('<?xml version="1.0" encoding="windows-1251"?>\r\n<Файл>\r\n<Документ>\r\n'
              .encode("cp1251"))
    for i in range(count):
        person = person_of(i)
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


def importxml06_506(count, out):
    """The statements of importxml06 in the 2-NDFL layout 5.06 (values in attributes, one
    <НДФЛ-2> each in one <Документ>), with the same people, incomes, deductions and notices."""
    letters = "АБВГДЕЖЗИК"

    def name(i):
        return "".join(letters[int(d)] for d in str(i))
    out.write(('<?xml version="1.0" encoding="windows-1251"?>\r\n'
               '<Файл ИдФайл="NO_NDFL2_7701_7701_7701234567770101001_20070320_1" ВерсПрог="1" '
               'ВерсФорм="5.06">\r\n<Документ КНД="1151078" ДатаДок="20.03.2007" ОтчетГод="2006" '
               'Признак="1" КодНО="7701">\r\n<СвНА ОКТМО="45286560000">\r\n'
               '<СвНАЮЛ НаимОрг="ООО Альфа" ИННЮЛ="7701234567" КПП="770101001"/>\r\n</СвНА>\r\n'
               '<Подписант ПрПодп="1"/>\r\n').encode("cp1251"))
    for i in range(count):
        person = person_of(i)
        rate = 35 if i % 10 == 9 else 13
        parts = [f'<НДФЛ-2 НомСпр="{i + 1}" НомКорр="00">\n',
                 f'<ПолучДох ИННФЛ="{770100000000 + person}" Статус="1" ДатаРожд="12.03.1970" '
                 'Гражд="643">\n',
                 f'<ФИО Фамилия="Ф{name(person)}ОВ" Имя="Иван" Отчество="Петрович"/>\n',
                 '<УдЛичнФЛ КодУдЛичн="21" СерНомДок="45 03 123456"/>\n</ПолучДох>\n',
                 f'<СведДох Ставка="{rate}">\n',
                 '<СумИтНалПер СумДохОбщ="3004.50" НалБаза="3004.50" НалИсчисл="3004.50" '
                 'НалУдерж="390" АвансПлатФикс="0" НалПеречисл="390" НалУдержЛиш="0" '
                 'НалНеУдерж="0"/>\n<НалВычССИ>\n'
                 '<ПредВычССИ КодВычет="103" СумВычет="400.00"/>\n']
        if i % 5 == 0:
            parts.append(f'<УведВыч КодВидУвед="1" НомерУвед="{i}" ДатаУвед="15.02.2006" '
                         'НОУвед="7701"/>\n')
        parts.append("</НалВычССИ>\n<ДохВыч>\n")
        for month in (1, 2, 3):
            parts.append(f'<СвСумДох Месяц="{month:02d}" КодДоход="2000" '
                         f'СумДоход="{1000 + i % 1000}.50"/>\n')
        parts.append("</ДохВыч>\n</СведДох>\n</НДФЛ-2>\n")
        out.write("".join(parts).replace("\n", "\r\n").encode("cp1251"))
    out.write("</Документ>\r\n</Файл>\r\n".encode("cp1251"))


def ank2dbf(count, out):
    """Questionnaire lines (code page 866) asking both lookups: document kinds, and regions
    spread over the whole 10^4-row classifier, some of them not in it."""
    kinds = ["Г", "ПГТ", "С", "Р-Н", "Д"]
    documents = ["ПАСПОРТ РОССИИ", "ПАСПОРТ", "ВОЕННЫЙ БИЛЕТ", "ИНПАСПОРТ", "СВИД О РОЖД", "ПРАВА"]
    regions = ["СВЕРДЛОВСКАЯ ОБЛ", "ЧЕЛЯБИНСКАЯ ОБЛ", "МОСКВА Г", "БАШКОРТОСТАН РЕСП",
               "НЕТ ТАКОЙ ОБЛ"]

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


def ndfl02(count, out):
    """Text 2-NDFL statements (code page 866): the person's lines, three income lines and a
    deduction line each; every tenth person abroad."""
    def put(text):
        out.write((text + "\r\n").encode("cp866"))
    put("Сведения о доходах физических лиц за 2005 год")
    put('Налоговый агент: ООО "Альфа", ИНН 7705123456, КПП 770501001')
    put("@@@")
    for i in range(count):
        person = person_of(i)
        put("ИННФЛ:%d" % (770100000000 + person))
        put("СтатусФЛ:%d" % (2 if person % 10 == 9 else 1))
        put("ФИО:Ф%sОВ,ИМЯ%s,ОТЧ%s" % (word(person), word(person % 97), word(person % 89)))
        put("ДатаРожд:%02d.%02d.19%02d" % (person % 28 + 1, person % 12 + 1, person % 60 + 40))
        put("УдЛичн:21 45 %02d %06d" % (person % 100, person % 1000000))
        put("НомСтрСвид:112-233-%03d %02d" % (person % 1000, person % 100))
        if person % 10 == 9:
            put("АдрМЖ:840,,,,,,,,,")
        else:
            put("АдрМЖ:643,%06d,77,,МОСКВА Г,,ЛЕНИНА УЛ,%d,,%d" % (
                100000 + person % 900000, person % 200 + 1, person % 300 + 1))
        for month in (1, 2, 3):
            put("Доход:%02d,2000,%d.50" % (month, 1000 + i % 1000))
        put("Вычет:103,400.00")
        put("@@@")
    put("===")


def pension_xml(mode, count, out):
    """Pension-fund records over several lines; every fifth line pair holds two records."""
    def place(tag, name, socr):
        return ("<%s><ГеографическоеНазвание>%s</ГеографическоеНазвание><Сокращение>%s"
                "</Сокращение></%s>" % (tag, name, socr, tag))

    def record(i):
        person = person_of(i)
        names = ("<ФИО><Фамилия>Ф%s</Фамилия><Имя>ИМЯ%s</Имя><Отчество>ОТЧ%s</Отчество></ФИО>"
                 % (word(person), word(person % 97), word(person % 89)))
        if mode == "SZVXML2DBF":
            return ['<ИС_СЗВ-4-1 ТипСведений="ИСХОДНАЯ">', "<НомерВпачке>%d</НомерВпачке>" % i,
                    "<СтраховойНомер>%03d-%03d-%03d %02d</СтраховойНомер>"
                    % (person % 1000, person // 1000 % 1000, i % 1000, i % 100), names,
                    "<ТипДоговора>ТРУДОВОЙ</ТипДоговора>",
                    "<СуммаВзносовНаСтраховую><Начислено>%d.50</Начислено>"
                    "</СуммаВзносовНаСтраховую>" % (1000 + i % 5000), "</ИС_СЗВ-4-1>"]
        return ["<АНКЕТА_ЗЛ>", "<НомерВпачке>%d</НомерВпачке>" % i, names,
                "<Пол>%s</Пол>" % ("ЖЕНСКИЙ" if i % 2 else "МУЖСКОЙ"),
                "<ДатаРождения>%02d.%02d.19%02d</ДатаРождения>"
                % (i % 28 + 1, i % 12 + 1, i % 60 + 40),
                "<УдостоверяющийДокумент><ТипУдостоверяющего>ПАСПОРТ РОССИИ</ТипУдостоверяющего>",
                "<Документ><СерияРимскиеЦифры>65 %02d</СерияРимскиеЦифры>"
                "<НомерУдостоверяющего>%06d</НомерУдостоверяющего></Документ>"
                % (i % 100, i % 1000000),
                "</УдостоверяющийДокумент>", "<АдресРегистрации><РоссийскийАдрес>",
                "<Индекс>6%05d</Индекс>" % (i % 100000),
                place("Регион", "СВЕРДЛОВСКАЯ", "ОБЛ") + place("Город", "ЕКАТЕРИНБУРГ", "Г"),
                place("Улица", "ЛЕНИНА", "УЛ") + "<Дом><Номер>%d</Номер></Дом>" % (i % 200 + 1),
                "<Квартира><Номер>%d</Номер></Квартира>" % (i % 300 + 1),
                "</РоссийскийАдрес></АдресРегистрации>", "</АНКЕТА_ЗЛ>"]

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


def ersv(count, out):
    """An ERSV (format 5.08) of `count` persons in section 3, each with three months of payments,
    the persons of pension_xml; section 1 holds their totals."""
    def put(text):
        out.write((text + "\r\n").encode("cp1251"))

    def pay(i, month):
        return 10000 + i % 5000 + month

    totals = [[0, 0], [0, 0], [0, 0]]
    for i in range(count):
        for m in range(3):
            totals[m][0] += pay(i, m) * 100
            totals[m][1] += pay(i, m) * 30
    put('<?xml version="1.0" encoding="windows-1251"?>')
    put('<Файл ИдФайл="NO_RASCHSV_bench" ВерсПрог="bench" ВерсФорм="5.08">')
    put('<Документ КНД="1151111" ДатаДок="25.04.2024" Период="21" ОтчетГод="2024" КодНО="6658" '
        'НомКорр="0" ПоМесту="214">')
    put('<СвНП><НПЮЛ НаимОрг="ООО БЕНЧ" ИННЮЛ="6658123456" КПП="665801001"/></СвНП>')
    put('<Подписант ПрПодп="1"><ФИО Фамилия="Директоров" Имя="Иван"/></Подписант>')
    put('<РасчетСВ><ОбязПлатСВ ОКТМО="65701000"><РасчСВ_ОПС_ОМС ТарифПлат="01"><РасчСВ_ОПСОМС>')

    def sums(kind):
        return " ".join('Сум%dПосл3М="%d.%02d"' % (m + 1, totals[m][kind] // 100,
                                                   totals[m][kind] % 100) for m in range(3))
    put("<ВыплНачислФЛ %s/>" % sums(0))
    put("<НачислСВНеПрев %s/>" % sums(1))
    put("</РасчСВ_ОПСОМС></РасчСВ_ОПС_ОМС></ОбязПлатСВ>")
    for i in range(count):
        person = person_of(i)
        put("<ПерсСвСтрахЛиц>")
        put('<ДанФЛПолуч ИННФЛ="66%010d" СНИЛС="%03d-%03d-%03d %02d" ДатаРожд="%02d.%02d.19%02d" '
            'Гражд="643" Пол="%d" КодВидДок="21" СерНомДок="65 %02d %06d">'
            % (person, person % 1000, person // 1000 % 1000, i % 1000, i % 100, i % 28 + 1,
               i % 12 + 1, i % 60 + 40, 1 + i % 2, i % 100, i % 1000000))
        put('<ФИО Фамилия="Ф%s" Имя="ИМЯ%s" Отчество="ОТЧ%s"/>'
            % (word(person), word(person % 97), word(person % 89)))
        put("</ДанФЛПолуч><СвВыплСВОПС><СвВыпл>")
        for m in range(3):
            put('<СвВыплМК Месяц="%d" КодКатЛиц="НР" СумВыпл="%d.00" ВыплОПС="%d.00" '
                'НачислСВ="%d.%02d"/>' % (m + 1, pay(i, m), pay(i, m), pay(i, m) * 30 // 100,
                                          pay(i, m) * 30 % 100))
        put("</СвВыпл></СвВыплСВОПС></ПерсСвСтрахЛиц>")
    put("</РасчетСВ></Документ></Файл>")


def kompas(count, out):
    """Directory export records: names, contacts with one or two contact persons, activities."""
    def put(text):
        out.write((text + "\r\n").encode("cp1251"))
    for i in range(count):
        put("__________")
        put('Название: ООО "%s"' % word(i))
        put('Официальное название: Общество с ограниченной ответственностью "%s"' % word(i))
        if i % 3:
            put("Год основания: %d" % (1990 + i % 20))
        put("Количество сотрудников: %d" % (20 + i % 11))
        put("Контакты")
        put("454%03d г.Челябинск, ул. %s, д. %d" % (i % 1000, word(i % 97).capitalize(),
                                                   i % 200 + 1))
        put("Директор: %s Петр Сергеевич" % word(i % 89).capitalize())
        put("Тел.: (351) %03d-%02d-%02d" % (i % 1000, i % 100, i % 37))
        if i % 2:
            put("Главный бухгалтер: %s Ольга Ивановна" % word(i % 83).capitalize())
        put("www: www.firm%d.ru" % i)
        put("e-mail: info@firm%d.ru" % i)
        put("")
        put("Виды деятельности")
        put("Оптовая торговля металлопрокатом")
        if i % 4 == 0:
            put("Грузоперевозки по Челябинской области")


def classifier(path):
    with open(path, encoding="utf-8") as f:
        header, *sample = f.read().splitlines()
    kinds = ["Г", "ПГТ", "С", "Р-Н", "Д"]
    with open(path, "w", encoding="utf-8") as out:
        out.write(header + "\n")
        for i in range(10000 - len(sample)):
            out.write("НАСЕЛЕННЫЙ ПУНКТ %s,%s,%02d%011d\n" % (word(i), kinds[i % 5], i % 89 + 1, i))
        out.write("\n".join(sample) + "\n")


def manifest_modes():
    """The mode words of samples/modes.tsv, each once, in its order."""
    modes = []
    with open(MANIFEST, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            mode = line.split("\t")[0]
            if mode not in modes:
                modes.append(mode)
    return modes


def writers():
    """The generator of each mode word of the manifest that has one, and of its variants
    ("MODE-VARIANT"). A generator for a word that the manifest does not know is an error."""
    found = {
        "IMPORTXML": importxml,
        "IMPORTXML06": importxml06,
        "IMPORTXML06-5.06": importxml06_506,
        "ANK2DBF": ank2dbf,
        "IMPORTNDFL02": ndfl02,
        "ANKXML2DBF": lambda n, out: pension_xml("ANKXML2DBF", n, out),
        "SZVXML2DBF": lambda n, out: pension_xml("SZVXML2DBF", n, out),
        "SZVXML2DBF-ERSV": ersv,
        "KOMPAS2QUICKSALES": kompas,
    }
    modes = manifest_modes()
    unknown = [name for name in found if name.split("-")[0] not in modes]
    if unknown:
        sys.exit("generators for modes that samples/modes.tsv does not list: " + ", ".join(unknown))
    return found


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "classifier":
        classifier(sys.argv[2])
        return
    if len(sys.argv) not in (4, 5) or (len(sys.argv) == 5 and sys.argv[4] != "recurring"):
        sys.exit(__doc__)
    mode, count, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    if len(sys.argv) == 5:
        _order.extend(recurring(count))
    generators = writers()
    if mode not in generators:
        sys.exit("unknown mode %s; modes: %s" % (mode, ", ".join(generators)))
    with open(path, "wb") as out:
        generators[mode](count, out)


if __name__ == "__main__":
    main()
