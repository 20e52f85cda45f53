// The person mapper of the pension-fund XML modes and its two element builders, on a person
// table of the sample archive's structure with its full-name index.
#include "pension/insured_person.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tables/dbf/table.h"
#include "tables/workspace.h"
#include "tests/support/mapped_text.h"
#include "tests/support/test_archive.h"
#include "text/codepage.h"

namespace telmo {
namespace {

namespace fs = std::filesystem;
using testing::ReadTable;
using testing::Record;
using testing::TempArchive;

// Each test starts on an empty person table, because gtest builds a fresh fixture per test and the
// constructor creates, opens and indexes the table in that order: the index is built over the open
// table. Put then maps records through the open table and Persons reads back what was stored, also
// between two Put calls.
class InsuredPersonTest : public ::testing::Test {
 protected:
  // Declared before the table so that it is destroyed after it: members go in reverse order, and
  // person_ is opened through this workspace.
  Workspace workspace_;
  InsuredPersonTest() {
    const fs::path table = archive_.dir() / "zspi0501";
    // ASSERT_ macros cannot be used in a constructor, so a failed creation is recorded here
    // without leaving it. The path has no extension, while the table is then opened as
    // zspi0501.dbf.
    EXPECT_NO_THROW(dbf::CreateTableFrom(workspace_, table, archive_.File("main/Fspi____.str")));
    person_.Open(workspace_, archive_.dir() / "zspi0501.dbf");
    person_.SetDeleted(true);
    person_.SetTranslate(true);
    // The key joins the three fields at their stored widths of 20, 13 and 15 characters, so a
    // lookup must cut its names the same way to match.
    person_.CreateIndex(archive_.dir() / "spis_fio.ntx", "SURNAME+NAME+PATRON");
    person_.SetOrder(1);
  }

  // Maps one record (UTF-8 text) with the UNIC value `drawn`; returns the UNIC handed back.
  std::string Put(const std::string& record_utf8, const std::string& drawn = "4711") {
    // The mapper takes the UNIC by reference: a new person keeps the drawn value, while for a
    // person already stored it is replaced by the one in their record.
    std::string unic = drawn;
    PutInsuredPerson(testing::MappedText(Cp1251(record_utf8)), unic, person_, added_);
    return unic;
  }
  std::vector<Record> Persons() { return ReadTable(workspace_, archive_.dir() / "zspi0501.dbf"); }

  TempArchive archive_;
  dbf::Table person_;
  // Runs on over the Put calls of one test; a record without a surname leaves it unchanged.
  int64_t added_ = 0;
};

// An empty argument still writes its element, so a patronymic of "" reaches the mapper as an empty
// element and not as an absent one.
std::string Names(const std::string& surname, const std::string& name, const std::string& patron) {
  return "<ФИО><Фамилия>" + surname + "</Фамилия><Имя>" + name + "</Имя><Отчество>" + patron +
         "</Отчество></ФИО>";
}

// Inserts the text unescaped, which lets a test place pieces of a closing tag inside a value.
std::string Part(const std::string& tag, const std::string& inner) {
  return "<" + tag + ">" + inner + "</" + tag + ">";
}
// Named("Город", "ЕКАТЕРИНБУРГ", "Г") makes the form that is stored as "ЕКАТЕРИНБУРГ Г": name,
// blank, abbreviation.
std::string Named(const std::string& tag, const std::string& name, const std::string& socr) {
  return Part(tag, Part("ГеографическоеНазвание", name) + Part("Сокращение", socr));
}

std::string RussianAddress(const std::string& parts) {
  return "<АдресРегистрации><РоссийскийАдрес><Индекс>620014</Индекс>" + parts +
         "</РоссийскийАдрес></АдресРегистрации>";
}

// Gives KOD_DOC 21 and PASP "65 03 123456": the type text selects the code, and series and number
// are joined by one blank.
const std::string kPassport =
    "<УдостоверяющийДокумент><ТипУдостоверяющего>ПАСПОРТ РОССИИ</ТипУдостоверяющего><Документ>"
    "<СерияРимскиеЦифры>65 03</СерияРимскиеЦифры><НомерУдостоверяющего>123456"
    "</НомерУдостоверяющего></Документ></УдостоверяющийДокумент>";

// An empty text still appends a record, so the values checked are those the mapper writes with no
// input at all.
TEST_F(InsuredPersonTest, NewPersonWithoutElementsGetsTheDefaults) {
  EXPECT_EQ(Put("", "12345678"), "12345678");
  const std::vector<Record> persons = Persons();
  // A wrong count ends the test here, since the next line refers to the first record.
  ASSERT_EQ(persons.size(), 1u);
  const Record& p = persons[0];
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"UNIC", "12345678"},
      {"SURNAME", ""},
      {"KOD_DOC", ""},
      {"PASP", ""},
      {"DAT_BORN", "30.12.1899"},
      {"KOD_STATE", "643"},
      {"FACE_PI", "0"},
      {"KOD_REGION", "66"},
      {"TOWN", ""},
      {"L_MAIN", "T"},
      {"REZIDENT", "T"},
      {"CHILD", "0"},
      {"SINGL_ROD", "F"},
      {"KAT_PF", "НР"},
      {"MAN", "T"},
      {"BLIST_DAY", "0"},
      {"GRAJD", "643"},
      {"AUTOVICH", "T"},
      {"INVAL", "F"},
  };
  for (const auto& [field, value] : expected) EXPECT_EQ(p.at(field), value) << field;
  EXPECT_EQ(added_, 0);  // a record without a surname does not count
}

// The address names a region and a town but no district or settlement, so DISTRICT and PUNKT
// repeat the town. The region text gives 74, and house, block and flat come from the nested number
// elements. Names arrive in mixed case and are stored in capitals.
TEST_F(InsuredPersonTest, MovesTheElementsOfAQuestionnaire) {
  Put("<АНКЕТА_ЗЛ>" + Names("Петрова", "Мария", "Сергеевна") +
      "<Пол>ЖЕНСКИЙ</Пол><ДатаРождения>02.11.1975</ДатаРождения>"
      "<СтраховойНомер>123-456-789 64</СтраховойНомер>" +
      kPassport +
      RussianAddress(Named("Регион", "ЧЕЛЯБИНСКАЯ", "ОБЛ") + Named("Город", "ЧЕЛЯБИНСК", "Г") +
                     Named("Улица", "КИРОВА", "УЛ") + Part("Дом", Part("Номер", "5")) +
                     Part("Корпус", Part("Номер", "1")) + Part("Квартира", Part("Номер", "12"))) +
      "</АНКЕТА_ЗЛ>");
  const std::vector<Record> persons = Persons();
  ASSERT_EQ(persons.size(), 1u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"SURNAME", "ПЕТРОВА"},
      {"NAME", "МАРИЯ"},
      {"PATRON", "СЕРГЕЕВНА"},
      {"MAN", "F"},
      {"DAT_BORN", "02.11.1975"},
      {"NOM_PF", "123-456-789 64"},
      {"FACE_PI", "620014"},
      {"KOD_DOC", "21"},
      {"PASP", "65 03 123456"},
      {"KOD_REGION", "74"},
      {"TOWN", "ЧЕЛЯБИНСК Г"},
      {"DISTRICT", "ЧЕЛЯБИНСК Г"},
      {"PUNKT", "ЧЕЛЯБИНСК Г"},
      {"STREET", "КИРОВА УЛ"},
      {"HOUSE", "5"},
      {"KOR", "1"},
      {"FLAT", "12"},
      {"KOD_STATE", "643"},
      {"UNIC", "4711"},
  };
  for (const auto& [field, value] : expected) EXPECT_EQ(persons[0].at(field), value) << field;
  EXPECT_EQ(added_, 1);
}

// In the town the tag exists only after joining: "A</Гор" and "од>B" are put together without a
// blank, so the built element is "<Город>A</Город>B</Город>" and reads back as "A". In the
// document the series itself holds the tag, which leaves "II".
TEST_F(InsuredPersonTest, ABuiltElementReadsBackOnlyUpToItsClosingTag) {
  // The joined parts of the town and of the document hold the element's own closing tag: the
  // built element's value ends there, as PutElement reads it.
  Put(Names("Орлов", "Олег", "Олегович") +
      "<ТипУдостоверяющего>ПАСПОРТ РОССИИ</ТипУдостоверяющего><Документ>"
      "<СерияРимскиеЦифры>II</Документ>X</СерияРимскиеЦифры>" +
      RussianAddress(
          Part("Город", Part("ГеографическоеНазвание", "A</Гор") + Part("Номер", "од>B"))));
  const Record p = Persons().at(0);
  EXPECT_EQ(p.at("PASP"), "II");
  EXPECT_EQ(p.at("TOWN"), "A");
}

// The widths are 20, 13 and 15 characters. The cut is a plain one by length, so a hyphen may end
// up as the last character.
TEST_F(InsuredPersonTest, NamesAreCutToTheStoredWidths) {
  Put(Names("Константинопольский-Задунайский", "Александровский", "Константинович-Оглы"));
  const Record p = Persons().at(0);
  EXPECT_EQ(p.at("SURNAME"), "КОНСТАНТИНОПОЛЬСКИЙ-");
  EXPECT_EQ(p.at("NAME"), "АЛЕКСАНДРОВСК");
  EXPECT_EQ(p.at("PATRON"), "КОНСТАНТИНОВИЧ-");
}

// The second record has the same name but no birth date, document or address. It must find the
// first one by the name key, add the insurance number and leave the rest alone; the newly drawn
// 222 is dropped.
TEST_F(InsuredPersonTest, SamePersonAgainUpdatesItsRecord) {
  const std::string first = Names("ИВАНОВ", "ИВАН", "ИВАНОВИЧ") +
                            "<ДатаРождения>15.03.1960</ДатаРождения>" + kPassport +
                            RussianAddress(Named("Город", "ЕКАТЕРИНБУРГ", "Г"));
  EXPECT_EQ(Put(first, "111"), "111");
  const std::string second =
      Names("ИВАНОВ", "ИВАН", "ИВАНОВИЧ") + "<СтраховойНомер>112-233-445 95</СтраховойНомер>";
  EXPECT_EQ(Put(second, "222"), "111");  // the UNIC of the person found
  const std::vector<Record> persons = Persons();
  ASSERT_EQ(persons.size(), 1u);
  EXPECT_EQ(persons[0].at("UNIC"), "111");
  EXPECT_EQ(persons[0].at("NOM_PF"), "112-233-445 95");
  EXPECT_EQ(persons[0].at("DAT_BORN"), "15.03.1960");  // absent elements keep their values
  EXPECT_EQ(persons[0].at("TOWN"), "ЕКАТЕРИНБУРГ Г");
  EXPECT_EQ(added_, 2);  // found persons count as well
}

// The lookup has to bring names into the stored form first: capitals, no surrounding blanks or
// tabs, cut to the field widths. An uncut long name, for example, would not equal the 20
// characters kept in SURNAME.
TEST_F(InsuredPersonTest, PersonIsFoundAgainWhateverTheNamesLookLike) {
  struct Case {
    const char* what;
    std::string first;
    std::string again;
  };
  const std::vector<Case> cases = {
      {"longer than the stored widths",
       Names("Константинопольский-Задунайский", "Александровский", "Константинович-Оглы"),
       Names("КОНСТАНТИНОПОЛЬСКИЙ-ЗАДУНАЙСКИЙ", "АЛЕКСАНДРОВСКИЙ", "КОНСТАНТИНОВИЧ-ОГЛЫ")},
      {"small letters", Names("петров", "пётр", "петрович"), Names("ПЕТРОВ", "ПЁТР", "ПЕТРОВИЧ")},
      {"blanks around", Names(" СМИТ ", " ДЖОН", ""), Names(" СМИТ ", " ДЖОН", "")},
      {"blanks around the later ones", Names("ЛИ", "МИН", ""), Names(" Ли ", "\tМин ", "")},
  };
  for (const Case& c : cases) {
    // All cases share one table. A second record that is not matched would come back with "2".
    const std::string unic = Put(c.first, "1");
    EXPECT_EQ(Put(c.again, "2"), unic) << c.what;
  }
  // One record per case: the repeats appended nothing, and no case matched the person of another,
  // which equal UNIC values alone would not show.
  EXPECT_EQ(Persons().size(), cases.size());
}

// Each name differs from the first in a single part. ИВАНОВА extends ИВАНОВ by one letter, so
// agreement of the leading letters is not enough for a match.
TEST_F(InsuredPersonTest, DifferentPersonsGetTheirOwnRecords) {
  Put(Names("ИВАНОВ", "ИВАН", "ИВАНОВИЧ"), "1");
  Put(Names("ИВАНОВ", "ИВАН", "ПЕТРОВИЧ"), "2");
  Put(Names("ИВАНОВА", "ИВАН", "ИВАНОВИЧ"), "3");
  EXPECT_EQ(Persons().size(), 3u);
}

// The order of the table decides, not that of the text: Moscow wins from behind the region
// element, Khanty-Mansiysk from in front of it. The search covers the whole record, but it takes
// both a Russian address and a region in it to start; otherwise, or without a match, the code
// stays 66.
TEST_F(InsuredPersonTest, RegionTableLastMatchWins) {
  struct Case {
    const char* what;
    std::string record;
    std::string region;
  };
  const std::vector<Case> cases = {
      {"Chelyabinsk and Moscow",
       RussianAddress(Named("Регион", "ЧЕЛЯБИНСКАЯ", "ОБЛ")) + "<Улица>МОСКВА-ТОВАРНАЯ</Улица>",
       "77"},
      {"names anywhere in the record",
       "<Примечание>ХАНТЫ-МАНСИЙСК</Примечание>" +
           RussianAddress(Named("Регион", "БАШКОРТОСТАН", "РЕСП")),
       "86"},
      {"Bashkortostan", RussianAddress(Named("Регион", "БАШКОРТОСТАН", "РЕСП")), "02"},
      {"no region element", RussianAddress(Named("Город", "ЧЕЛЯБИНСК", "Г")), "66"},
      {"no Russian address", Named("Регион", "ЧЕЛЯБИНСКАЯ", "ОБЛ"), "66"},
      {"region not in the table", RussianAddress(Named("Регион", "ТАТАРСТАН", "РЕСП")), "66"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The running number gives each case a person of its own. With one shared name the later cases
    // would update the first record, and back() would not show a fresh result.
    Put(Names("ЛИЦО", std::to_string(++n), "") + c.record);
    EXPECT_EQ(Persons().back().at("KOD_REGION"), c.region) << c.what;
  }
}

// A region such as Moscow, or a town, fills all three place fields when it stands alone. The
// completion does not work upwards: with a district and a settlement given, TOWN remains empty.
TEST_F(InsuredPersonTest, AddressCompletion) {
  Put(Names("МОСКВИЧ", "А", "") + RussianAddress(Named("Регион", "МОСКВА", "Г")));
  Put(Names("ГОРОЖАНИН", "Б", "") + RussianAddress(Named("Город", "ЕКАТЕРИНБУРГ", "Г")));
  Put(Names("СЕЛЯНИН", "В", "") + RussianAddress(Named("Район", "БЕЛОЯРСКИЙ", "Р-Н") +
                                                 Named("НаселенныйПункт", "ЗАРЕЧНЫЙ", "Г")));
  const std::vector<Record> persons = Persons();
  ASSERT_EQ(persons.size(), 3u);
  for (const char* field : {"TOWN", "DISTRICT", "PUNKT"}) {
    EXPECT_EQ(persons[0].at(field), "МОСКВА Г") << field;
    EXPECT_EQ(persons[1].at(field), "ЕКАТЕРИНБУРГ Г") << field;
  }
  EXPECT_EQ(persons[2].at("TOWN"), "");
  EXPECT_EQ(persons[2].at("DISTRICT"), "БЕЛОЯРСКИЙ Р-Н");
  EXPECT_EQ(persons[2].at("PUNKT"), "ЗАРЕЧНЫЙ Г");
}

// Another document type leaves both KOD_DOC and PASP empty although a number is present, and the
// town of a foreign address is not taken. The postal index is read even outside a Russian address.
TEST_F(InsuredPersonTest, WithoutRussianPassportOrAddress) {
  Put(Names("СМИТ", "ДЖОН", "") +
      "<Индекс>10001</Индекс><ДатаРождения>1970-06-30</ДатаРождения>"
      "<УдостоверяющийДокумент><ТипУдостоверяющего>ИНПАСПОРТ</ТипУдостоверяющего><Документ>"
      "<НомерУдостоверяющего>123456789</НомерУдостоверяющего></Документ>"
      "</УдостоверяющийДокумент><ИностранныйАдрес><Город>НЬЮ-ЙОРК</Город></ИностранныйАдрес>");
  const Record p = Persons().at(0);
  EXPECT_EQ(p.at("KOD_DOC"), "");
  EXPECT_EQ(p.at("PASP"), "");
  EXPECT_EQ(p.at("FACE_PI"), "10001");
  EXPECT_EQ(p.at("TOWN"), "");
  EXPECT_EQ(p.at("KOD_REGION"), "66");
  EXPECT_EQ(p.at("KOD_STATE"), "643");
  EXPECT_EQ(p.at("DAT_BORN"), "30.12.1899");  // not day.month.year: left as it was
}

// The rule is name, then a blank and the abbreviation, then the number with no blank before it. An
// abbreviation without a name is dropped. An empty, unclosed or absent element still gives an
// empty element, so the result can be read like any other.
TEST_F(InsuredPersonTest, AddressPartElement) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {Named("Город", "ЕКАТЕРИНБУРГ", "Г"), "<Город>ЕКАТЕРИНБУРГ Г</Город>"},
      {Part("Город", Part("ГеографическоеНазвание", "ЕКАТЕРИНБУРГ")),
       "<Город>ЕКАТЕРИНБУРГ</Город>"},
      {Part("Город", Part("Сокращение", "Г")), "<Город></Город>"},
      {Part("Город", Part("Номер", "12")), "<Город>12</Город>"},
      {Part("Город", Part("ГеографическоеНазвание", "МИКРОРАЙОН") + Part("Номер", "5")),
       "<Город>МИКРОРАЙОН5</Город>"},
      {Part("Город", ""), "<Город></Город>"},
      {"<Город>ЕКАТЕРИНБУРГ", "<Город></Город>"},
      {Named("Улица", "ЛЕНИНА", "УЛ"), "<Город></Город>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        Utf8From1251(AddressPartElement(testing::MappedText(Cp1251(c.text)), Cp1251("Город"))),
        c.expected)
        << c.text;
  }
}

// The letters and the number each bring their own leading blank, so a missing Roman series leaves
// one in front: " 000001". The document element acts as a switch: it must hold some text, yet the
// parts are then found outside it too, as the fourth case shows.
TEST_F(InsuredPersonTest, DocumentElement) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::string roman = Part("СерияРимскиеЦифры", "II");
  const std::string letters = Part("СерияРусскиеБуквы", "АБ");
  const std::string number = Part("НомерУдостоверяющего", "000001");
  const std::vector<Case> cases = {
      {Part("Документ", roman + letters + number), "<Документ>II АБ 000001</Документ>"},
      {Part("Документ", letters + number), "<Документ> АБ 000001</Документ>"},
      {Part("Документ", number), "<Документ> 000001</Документ>"},
      {Part("Документ", "ЕСТЬ") + roman + number, "<Документ>II 000001</Документ>"},
      {Part("Документ", "") + roman + number, "<Документ></Документ>"},
      {roman + letters + number, "<Документ></Документ>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        Utf8From1251(DocumentElement(testing::MappedText(Cp1251(c.text)), Cp1251("Документ"))),
        c.expected)
        << c.text;
  }
}

}  // namespace
}  // namespace telmo
