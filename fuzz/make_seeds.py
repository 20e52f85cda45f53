#!/usr/bin/env python3
"""Writes the seed inputs of one harness.

The mode harnesses: every sample of samples/modes.tsv whose mode the harness runs, behind the
byte that selects that mode, so that each layout a mode reads (every sample file) starts from a
file of its own; each XML sample also as UTF-8, which the XML modes read too; the 2-NDFL layouts
5.01 to 5.05, which no sample holds; and every sample behind every other selector of the
harness, so that a mode also meets the other layouts. The other harnesses: the sample inputs,
and the sample archive's files for the engine."""
import pathlib
import sys

harness, out, archive = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
root = pathlib.Path(__file__).resolve().parent.parent
samples = root / "samples" / "input"

# The modes each mode harness selects among, in the order of the mode table (app/modes.cpp):
# those whose detect markers are XML, and those whose markers are lines of text.
harness_modes = {
    "xml_modes": ["IMPORTXML", "IMPORTXML06", "ANKXML2DBF", "SZVXML2DBF"],
    "text_modes": ["IMPORTNDFL02", "ANK2DBF", "KOMPAS2QUICKSALES"],
}

# 2-NDFL 5.04: a statement per <Документ>, values in attributes (the layouts 5.01 to 5.05).
LAYOUT_504 = """<?xml version="1.0" encoding="windows-1251"?>
<Файл ИдФайл="NO_NDFL2_1" ВерсПрог="1" ВерсФорм="5.04">
<СвРекв ОКТМО="45382000" ОтчетГод="2016" ПризнакФ="1"><СвЮЛ ИННЮЛ="7701234567" КПП="770101001"/></СвРекв>
<Документ КНД="1151078" ДатаДок="01.03.2017" НомСпр="5" ОтчетГод="2016" Признак="1" НомКорр="00" КодНО="7701">
<ПолучДох ИННФЛ="770112345678" Статус="1" ДатаРожд="12.03.1970" Гражд="643">
<ФИО Фамилия="Иванов" Имя="Иван" Отчество="Иванович"/>
<УдЛичнФЛ КодУдЛичн="21" СерНомДок="45 03 123456"/>
<АдрМЖРФ Индекс="125047" КодРегион="77" Улица="Тверская ул" Дом="12" Кварт="45"/>
</ПолучДох>
<СведДох Ставка="13">
<ДохВыч><СвСумДох Месяц="01" КодДоход="2000" СумДоход="45000.00"><СвСумВыч КодВычет="503" СумВычет="4000.00"/></СвСумДох></ДохВыч>
<НалВычССИ><ПредВычССИ КодВычет="126" СумВычет="1400.00"/></НалВычССИ>
<СумИтНалПер СумДохОбщ="45000.00" НалБаза="41000.00" НалИсчисл="5330" НалУдерж="5300"/>
</СведДох>
</Документ>
<Документ КНД="1151078" ДатаДок="01.03.2017" НомСпр="5" ОтчетГод="2016" Признак="1" НомКорр="01" КодНО="7701">
<ПолучДох Статус="1"><ФИО Фамилия="Иванов" Имя="Иван"/></ПолучДох>
<СведДох Ставка="30"><ДохВыч><СвСумДох Месяц="12" КодДоход="2000" СумДоход="100.00"/></ДохВыч></СведДох>
</Документ>
</Файл>
""".replace("\n", "\r\n").encode("cp1251")


written = set()


def write(name, data):
    """One seed of `data` (the first of equal ones)."""
    data = data[:65536]
    if data not in written:
        written.add(data)
        (out / name).write_bytes(data)


def sample_runs():
    """(mode, bytes) of every line of samples/modes.tsv."""
    for line in (root / "samples" / "modes.tsv").read_text(encoding="utf-8").splitlines():
        if not line or line.startswith("#"):
            continue
        mode, name = line.split("\t", 1)
        yield mode, (samples / name).read_bytes()


def utf8_twin(data):
    """The bytes of a Windows-1251 XML file as UTF-8, its declaration saying so; None when the
    file is no such text."""
    try:
        text = data.decode("cp1251")
    except UnicodeDecodeError:
        return None
    return text.replace('encoding="windows-1251"', 'encoding="UTF-8"').encode("utf-8")


if harness in harness_modes:
    modes = harness_modes[harness]
    runs = list(sample_runs())
    if harness == "xml_modes":
        runs.append(("IMPORTXML06", LAYOUT_504))
    for i, (mode, data) in enumerate(runs):
        own = modes.index(mode) if mode in modes else None
        if own is not None:
            write(f"{i}_{mode}", bytes([own]) + data)
            twin = utf8_twin(data) if harness == "xml_modes" else None
            if twin is not None and twin != data:
                write(f"{i}_{mode}_utf8", bytes([own]) + twin)
        for other in range(len(modes)):
            if other != own:
                write(f"{i}_{mode}_as_{modes[other]}", bytes([other]) + data)
else:
    for i, path in enumerate(p for p in samples.rglob("*") if p.is_file()):
        data = path.read_bytes()
        if harness == "element":
            write(f"{i}", "Фамилия".encode("cp1251") + b"\0" + data)
        elif harness in ("line_reader", "split_comma_line"):
            write(f"{i}", data)

if harness == "engine_files":
    for i, path in enumerate(p for p in archive.rglob("*") if p.is_file()):
        suffix = path.suffix.lower()
        kind = {".str": 0, ".dbf": 1, ".ntx": 2}.get(suffix)
        if kind is not None:
            write(f"{i}", bytes([kind]) + path.read_bytes())
            if kind == 0:
                write(f"{i}_table", bytes([1]) + path.read_bytes())
    # Index tree operations: inserts of every small key, then erases of every other one.
    inserts = bytes(b for k in range(48) for b in (k % 16, k // 16, k))
    erases = bytes(b for k in range(0, 48, 2) for b in (k % 16, k // 16, 0x80 | k))
    write("tree", bytes([3]) + inserts + erases)
