// Mode SZVXML2DBF on the personified layouts after SZV-4: the layout told by the content, each
// family's mapping into the person table, the join by name across records, the defaults of what a
// layout does not carry, the code pages, the refusals of files without persons, the account's
// records left out and the reconciliation of ERSV's section 3 with its section 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/detect.h"
#include "pension/ersv_reconciliation.h"
#include "pension/person_input.h"
#include "pension/person_values.h"
#include "platform/error.h"
#include "run/run_account.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_archive.h"
#include "text/codepage.h"
#include "text/xml_tree.h"

namespace telmo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::In1251;
using testing::ReadTable;
using testing::Record;
using Fields = std::map<std::string, std::string>;

// An ERSV file of format 5.08 (UTF-8 text) with `persons` as its section 3 and section 1 totals
// `section1` (the attributes of "ВыплНачислФЛ" and "НачислСВНеПрев").
std::string Ersv(const std::string& persons, const std::string& payments = "",
                 const std::string& accrued = "") {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
      "<Файл ИдФайл=\"x\" ВерсФорм=\"5.08\">\r\n"
      "<Документ КНД=\"1151111\" Период=\"21\" ОтчетГод=\"2024\">\r\n"
      "<Подписант ПрПодп=\"1\"><ФИО Фамилия=\"Директоров\" Имя=\"Иван\"/></Подписант>\r\n"
      "<РасчетСВ>\r\n";
  if (!payments.empty()) {
    text +=
        "<ОбязПлатСВ ОКТМО=\"65701000\"><РасчСВ_ОПС_ОМС ТарифПлат=\"01\"><РасчСВ_ОПСОМС>\r\n"
        "<ВыплНачислФЛ " +
        payments + "/>\r\n<НачислСВНеПрев " + accrued +
        "/>\r\n</РасчСВ_ОПСОМС></РасчСВ_ОПС_ОМС></ОбязПлатСВ>\r\n";
  }
  return text + persons + "</РасчетСВ></Документ></Файл>\r\n";
}

std::string ErsvPerson(const std::string& attributes, const std::string& names,
                       const std::string& more = "", const std::string& record = "") {
  return "<ПерсСвСтрахЛиц" + record + ">\r\n<ДанФЛПолуч " + attributes + ">\r\n<ФИО " + names +
         "/>\r\n</ДанФЛПолуч>" + more + "</ПерсСвСтрахЛиц>\r\n";
}

std::string Psv(const std::string& persons) {
  return "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<Файл ВерсФорм=\"5.01\">\r\n"
         "<Документ КНД=\"1151162\" Период=\"01\">\r\n" +
         persons + "</Документ></Файл>\r\n";
}

// A fund document of form `form` (with `attributes` on its element) whose persons, of element
// "ЗЛ", are `persons`, the type library's elements under prefix "УТ8".
std::string Fund(const std::string& root, const std::string& form, const std::string& persons,
                 const std::string& attributes = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<" + root +
         " xmlns=\"http://пф.рф/x\" xmlns:УТ8=\"http://пф.рф/УТ/2025-01-01\">\r\n<" + form +
         attributes + ">\r\n" + persons + "</" + form + ">\r\n</" + root + ">\r\n";
}

std::string Pack(const std::string& records) {
  return "<?xml version=\"1.0\" encoding=\"Windows-1251\"?>\r\n<ФайлПФР "
         "xmlns=\"http://schema.pfr.ru\">"
         "\r\n<ПачкаВходящихДокументов>\r\n<ВХОДЯЩАЯ_ОПИСЬ_ПО_СТРАХОВЫМ_ВЗНОСАМ><НомерВпачке>1"
         "</НомерВпачке></ВХОДЯЩАЯ_ОПИСЬ_ПО_СТРАХОВЫМ_ВЗНОСАМ>\r\n" +
         records + "</ПачкаВходящихДокументов>\r\n</ФайлПФР>\r\n";
}

std::string PackRecord(const std::string& element, const std::string& body) {
  return "<" + element + ">\r\n" + body + "\r\n</" + element + ">\r\n";
}

class PersonLayoutsTest : public ::testing::Test {
 protected:
  std::vector<std::string> Run(const std::string& bytes, const std::string& name = "input.xml") {
    const fs::path input = archive_.dir() / name;
    testing::WriteFile(input, bytes);
    return testing::RunMode(testing::Mode("SZVXML2DBF"), archive_, input);
  }
  std::vector<Record> Persons() const { return ReadTable(archive_.File("Post_box/ZSPI0501.DBF")); }

  testing::TempArchive archive_;
};

struct MappingCase {
  std::string name;
  std::string bytes;
  std::vector<Fields> persons;  // the fields checked of each record, in record order
};

// The fields a new person holds when a layout does not carry them.
Fields Defaults(Fields fields) {
  const Fields defaults = {{"MAN", "T"},         {"DAT_BORN", "30.12.1899"},
                           {"KOD_DOC", ""},      {"PASP", ""},
                           {"GRAJD", "643"},     {"INN", ""},
                           {"KOD_REGION", "66"}, {"TOWN", ""},
                           {"KOD_STATE", "643"}};
  for (const auto& [field, value] : defaults) fields.emplace(field, value);
  return fields;
}

std::vector<MappingCase> MappingCases() {
  const std::string pack_body =
      "<СтраховойНомер>112-233-445-95</СтраховойНомер><ФИО><Фамилия>Смирнова</Фамилия>"
      "<Имя>Анна</Имя><Отчество>Петровна</Отчество></ФИО>";
  const std::string address =
      "<АдресЗЛ><Индекс>620014</Индекс><РоссийскийАдрес><Регион><ГеографическоеНазвание>"
      "СВЕРДЛОВСКАЯ</ГеографическоеНазвание></Регион><Город><ГеографическоеНазвание>ЕКАТЕРИНБУРГ"
      "</ГеографическоеНазвание><Сокращение>Г</Сокращение></Город><Дом><Номер>12</Номер></Дом>"
      "</РоссийскийАдрес></АдресЗЛ>";
  const Fields smirnova = {{"SURNAME", "СМИРНОВА"},
                           {"NAME", "АННА"},
                           {"PATRON", "ПЕТРОВНА"},
                           {"NOM_PF", "112-233-445 95"}};
  Fields smirnova_with_inn = smirnova;
  smirnova_with_inn["INN"] = "665800112233";
  std::vector<MappingCase> cases;
  for (std::string_view element : kPack2010Records) {
    const std::string e(element);
    cases.push_back({"pack " + e, In1251(Pack(PackRecord(e, pack_body))), {Defaults(smirnova)}});
  }
  Fields with_address = smirnova;
  with_address.insert({{"FACE_PI", "620014"},
                       {"KOD_REGION", "66"},
                       {"TOWN", "ЕКАТЕРИНБУРГ Г"},
                       {"DISTRICT", "ЕКАТЕРИНБУРГ Г"},
                       {"PUNKT", "ЕКАТЕРИНБУРГ Г"},
                       {"HOUSE", "12"}});
  const std::string szv6 = std::string(kPack2010Records[0]);
  cases.push_back({"SZV-6-1 with an address",
                   In1251(Pack(PackRecord(szv6, pack_body + address))),
                   {Defaults(with_address)}});
  // ERSV: every attribute in another order, single quotes, an entity, a woman, both SNILS forms.
  cases.push_back(
      {"ERSV",
       In1251(Ersv(ErsvPerson("ИННФЛ=\"665800112233\" СНИЛС=\"112-233-445-95\" "
                              "ДатаРожд=\"14.03.1985\" Гражд=\"762\" Пол=\"2\" КодВидДок=\"10\" "
                              "СерНомДок=\"AB 123\"",
                              "Фамилия='О&apos;Нил-Смирнова' Имя=\"Анна\" Отчество=\"Петровна\"") +
                   ErsvPerson("Пол='1'\r\n СерНомДок='65 12 654321' КодВидДок='21' Гражд='643' "
                              "ДатаРожд='02.11.1990' СНИЛС='123-456-789 64'",
                              "Отчество='Сергеевич' Имя='Олег' Фамилия='Кузнецов'"))),
       {{{"SURNAME", "О'НИЛ-СМИРНОВА"},
         {"NAME", "АННА"},
         {"NOM_PF", "112-233-445 95"},
         {"INN", "665800112233"},
         {"DAT_BORN", "14.03.1985"},
         {"MAN", "F"},
         {"KOD_DOC", "10"},
         {"PASP", "AB 123"},
         {"GRAJD", "762"},
         {"KOD_REGION", "66"},
         {"KOD_STATE", "643"}},
        {{"SURNAME", "КУЗНЕЦОВ"},
         {"PATRON", "СЕРГЕЕВИЧ"},
         {"NOM_PF", "123-456-789 64"},
         {"INN", ""},
         {"DAT_BORN", "02.11.1990"},
         {"MAN", "T"},
         {"KOD_DOC", "21"},
         {"PASP", "65 12 654321"}}}});
  cases.push_back({"PSV",
                   In1251(Psv("<ПерсСвФЛ СНИЛС=\"112-233-445-95\" ИННФЛ=\"665800112233\" "
                              "СумВыпл=\"1.00\"><ФИО Фамилия=\"Смирнова\" Имя=\"Анна\" "
                              "Отчество=\"Петровна\"/></ПерсСвФЛ>\r\n")),
                   {Defaults(smirnova_with_inn)}});
  // SZV-M: names in the type library's namespace, the number of the person as an attribute.
  cases.push_back({"SZV-M",
                   Fund("ЭДПФР", "СЗВ-М",
                        "<СписокЗЛ><ЗЛ НомерПП=\"1\"><ФИО><УТ8:Фамилия>Смирнова</УТ8:Фамилия>"
                        "<УТ8:Имя>Анна</УТ8:Имя><УТ8:Отчество>Петровна</УТ8:Отчество></ФИО>\r\n"
                        "<СНИЛС>112-233-445 95</СНИЛС><ИНН>665800112233</ИНН></ЗЛ></СписокЗЛ>\r\n"),
                   {Defaults(smirnova_with_inn)}});
  // SZV-TD: the names and the insurance number in the type library's namespace, the birth date
  // in the form's.
  cases.push_back({"SZV-TD",
                   Fund("ЭДПФР", "СЗВ-ТД",
                        "<ЗЛ><УТ8:ФИО><УТ8:Фамилия>Кузнецов</УТ8:Фамилия><УТ8:Имя>Олег</УТ8:Имя>"
                        "</УТ8:ФИО><ДатаРождения>1990-11-02</ДатаРождения>\r\n"
                        "<УТ8:СНИЛС>123-456-789-64</УТ8:СНИЛС><ТрудоваяДеятельность><Мероприятие>"
                        "<Дата>2021-03-01</Дата></Мероприятие></ТрудоваяДеятельность></ЗЛ>\r\n"),
                   {Defaults({{"SURNAME", "КУЗНЕЦОВ"},
                              {"NAME", "ОЛЕГ"},
                              {"DAT_BORN", "02.11.1990"},
                              {"NOM_PF", "123-456-789 64"}})}});
  // EFS-1 of 2026: the birth date of xs:date, a special birth date without day gives none,
  // citizenship; the additional-contribution register's person is no record.
  cases.push_back(
      {"EFS-1",
       Fund("ЭДСФР", "ЕФС-1",
            "<СЗВ>\r\n<ЗЛ><УТ8:СНИЛС>112-233-445-95</УТ8:СНИЛС><ИНН>665800112233</ИНН>"
            "<УТ8:ФИО><УТ8:Фамилия>Смирнова</УТ8:Фамилия><УТ8:Имя>Анна</УТ8:Имя></УТ8:ФИО>\r\n"
            "<УТ8:ДатаРождения>1985-03-14</УТ8:ДатаРождения><Гражданство>826</Гражданство>\r\n"
            "<СЗВ-ТД><ТрудоваяДеятельность><ИНН>999999999999</ИНН></ТрудоваяДеятельность>"
            "</СЗВ-ТД></ЗЛ>\r\n"
            "<ЗЛ><УТ8:СНИЛС>123-456-789 64</УТ8:СНИЛС><УТ8:ФИО><УТ8:Фамилия>Кузнецов"
            "</УТ8:Фамилия></УТ8:ФИО><УТ8:ДатаРожденияОсобая><УТ8:Год>1970</УТ8:Год>"
            "</УТ8:ДатаРожденияОсобая><Гражданство>643</Гражданство></ЗЛ>\r\n"
            "<ДСВ><РеестрДСВ>\r\n<ЗЛ><УТ8:ФИО><УТ8:Фамилия>Реестров</УТ8:Фамилия></УТ8:ФИО>"
            "</ЗЛ>\r\n</РеестрДСВ></ДСВ>\r\n</СЗВ>\r\n"),
       {{{"SURNAME", "СМИРНОВА"},
         {"NAME", "АННА"},
         {"NOM_PF", "112-233-445 95"},
         {"INN", "665800112233"},
         {"DAT_BORN", "14.03.1985"},
         {"GRAJD", "826"},
         {"MAN", "T"},
         {"KOD_DOC", ""}},
        Defaults({{"SURNAME", "КУЗНЕЦОВ"}, {"NOM_PF", "123-456-789 64"}})}});
  return cases;
}

TEST_F(PersonLayoutsTest, EachLayoutMapsItsPersonsAndLeavesTheRestAtTheDefaults) {
  for (const MappingCase& c : MappingCases()) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> messages = Run(c.bytes);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(testing::FirstLines(messages).back(),
              "Добавлено " + std::to_string(c.persons.size()) + " строк");
    const std::vector<Record> persons = Persons();
    ASSERT_EQ(persons.size(), c.persons.size());
    for (size_t i = 0; i < persons.size(); ++i) {
      for (const auto& [field, value] : c.persons[i]) {
        EXPECT_EQ(persons[i].at(field), value) << i << " " << field;
      }
      EXPECT_FALSE(persons[i].at("UNIC").empty());
    }
  }
}

// The packs and the fund's forms are found by `detect` and read alike with a namespace prefix on
// their elements and attributes on their form and record elements; the packs' values have their
// entities decoded, while SZV-4's stay as written, as they always did.
TEST_F(PersonLayoutsTest, PrefixesAttributesAndEntitiesOfPacksAndFundForms) {
  struct Case {
    std::string name;
    std::string bytes;
    Fields fields;  // of the one person
  };
  const std::string pack =
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<p:ФайлПФР xmlns:p=\"u\">"
      "<p:ПачкаВходящихДокументов>\r\n<p:СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ "
      "Номер=\"1\">\r\n<p:СтраховойНомер>112-233-445-95</p:СтраховойНомер><p:ФИО><p:Фамилия>"
      "О&apos;Нил</p:Фамилия><p:Имя>&#1040;нна</p:Имя></p:ФИО><p:АдресЗЛ><p:РоссийскийАдрес>"
      "<p:Улица><p:ГеографическоеНазвание>Мира &amp; Ленина</p:ГеографическоеНазвание>"
      "</p:Улица></p:РоссийскийАдрес></p:АдресЗЛ>\r\n"
      "</p:СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ>\r\n</p:ПачкаВходящихДокументов>"
      "</p:ФайлПФР>\r\n";
  const std::string person =
      "<ЗЛ><ФИО><Фамилия>Смирнова</Фамилия></ФИО><СНИЛС>112-233-445 95</СНИЛС></ЗЛ>\r\n";
  const std::vector<Case> cases = {
      {"pack",
       In1251(pack),
       {{"SURNAME", "О'НИЛ"},
        {"NAME", "АННА"},
        {"NOM_PF", "112-233-445 95"},
        {"STREET", "Мира & Ленина"}}},
      {"SZV-M",
       Fund("ЭДПФР", "ф:СЗВ-М", "<ф:СписокЗЛ>" + person + "</ф:СписокЗЛ>", " Версия=\"1.0\""),
       {{"SURNAME", "СМИРНОВА"}}},
      {"EFS-1",
       Fund("ЭДСФР", "ЕФС-1", "<СЗВ\r\n Тип=\"1\">" + person + "</СЗВ>"),
       {{"SURNAME", "СМИРНОВА"}}},
      {"SZV-4",
       In1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<ФайлПФР><ИС_СЗВ-4-1>"
              "<ФИО><Фамилия>О&apos;Нил</Фамилия></ФИО></ИС_СЗВ-4-1></ФайлПФР>\r\n"),
       {{"SURNAME", "О&APOS;НИЛ"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Detection detected = DetectMode(c.bytes, Cp1251("input.xml"));
    ASSERT_NE(detected.mode, nullptr);
    EXPECT_EQ(detected.mode->word, "SZVXML2DBF");
    EXPECT_EQ(testing::FirstLines(Run(c.bytes)).back(), "Добавлено 1 строк");
    const std::vector<Record> persons = Persons();
    ASSERT_EQ(persons.size(), 1u);
    for (const auto& [field, value] : c.fields) EXPECT_EQ(persons[0].at(field), value) << field;
  }
  // A form named in a text, or an element whose name only begins like a form's, is no form.
  for (const std::string text : {"<Текст>форма x:СЗВ-М за май</Текст>", "<ф:СЗВ-МЕСЯЦ/>"}) {
    const Detection detected = DetectMode(Fund("ЭДПФР", "Тип", text), Cp1251("input.xml"));
    EXPECT_TRUE(detected.mode == nullptr || detected.mode->word != "SZVXML2DBF") << text;
  }
}

// A later record of the same full name updates the first person's record with what it carries
// and keeps its UNIC; both count.
TEST_F(PersonLayoutsTest, ALaterRecordOfTheSameNameUpdatesTheFirstWithWhatItCarries) {
  const std::string first =
      "<ЗЛ><СНИЛС>112-233-445 95</СНИЛС><ИНН>665800112233</ИНН><ФИО><Фамилия>Смирнова</Фамилия>"
      "<Имя>Анна</Имя></ФИО></ЗЛ>\r\n";
  const std::string second =
      "<ЗЛ><ФИО><Фамилия>смирнова</Фамилия><Имя>АННА</Имя></ФИО><СНИЛС>999-888-777-66</СНИЛС>"
      "</ЗЛ>\r\n";
  const std::string other = "<ЗЛ><ФИО><Фамилия>Кузнецов</Фамилия></ФИО></ЗЛ>\r\n";
  EXPECT_EQ(Run(Fund("ЭДПФР", "СЗВ-СТАЖ", first + other + second)),
            std::vector<std::string>{"Добавлено 3 строк"});
  const std::vector<Record> persons = Persons();
  ASSERT_EQ(persons.size(), 2u);
  EXPECT_EQ(persons[0].at("NOM_PF"), "999-888-777 66");
  EXPECT_EQ(persons[0].at("INN"), "665800112233");
  EXPECT_EQ(persons[0].at("SURNAME"), "СМИРНОВА");
}

// UTF-8 bytes behind a windows-1251 declaration, with or without a byte-order mark, give the
// tables of the 1251 file.
TEST_F(PersonLayoutsTest, Utf8BytesBehindA1251DeclarationConvertAlike) {
  const std::string utf8 =
      Ersv(ErsvPerson("СНИЛС=\"112-233-445 95\" ДатаРожд=\"14.03.1985\" Пол=\"2\"",
                      "Фамилия=\"Смирнова\" Имя=\"Анна\""));
  Run(In1251(utf8));
  const std::vector<Record> expected = Persons();
  ASSERT_EQ(expected.size(), 1u);
  EXPECT_EQ(expected[0].at("SURNAME"), "СМИРНОВА");
  for (const std::string& bytes : {utf8, "\xEF\xBB\xBF" + utf8}) {
    Run(bytes);
    std::vector<Record> persons = Persons();
    ASSERT_EQ(persons.size(), 1u);
    persons[0]["UNIC"] = expected[0].at("UNIC");
    EXPECT_EQ(persons, expected);
  }
}

struct LayoutOfHeadCase {
  std::string head;  // UTF-8
  PersonLayout layout;
};

TEST(PersonFileOfHeadTest, TheContentTellsTheLayout) {
  const std::vector<LayoutOfHeadCase> cases = {
      {"<ФайлПФР><ИС_СЗВ-4-1><ФИО>", PersonLayout::kSzv4},
      {"<Файл><Документ КНД=\"1151078\">", PersonLayout::kSzv4},
      {"", PersonLayout::kSzv4},
      {"<ФайлПФР xmlns=\"http://schema.pfr.ru\"><СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ>",
       PersonLayout::kPack2010},
      {"<nr:Файл xmlns:nr=\"u\">\n<Документ\n КНД='1151111' Период=\"21\">", PersonLayout::kErsv},
      {"<Файл><Документ Период=\"01\" КНД=\"1151162\">", PersonLayout::kPsv},
      {"<ЭДПФР><СЗВ-М>", PersonLayout::kFundForms},
      {"<ЭДПФР><ОДВ-1></ОДВ-1><СЗВ-СТАЖ>", PersonLayout::kFundForms},
      {"<ЭДСФР><ЕФС-1>", PersonLayout::kFundForms},
      {"<ЭДПФР><СЗВ-ТД>", PersonLayout::kFundForms},
  };
  for (const LayoutOfHeadCase& c : cases) {
    EXPECT_EQ(PersonFileOfHead(WithoutPrefixes(Cp1251(c.head))).layout, c.layout) << c.head;
  }
  EXPECT_EQ(
      Utf8From1251(PersonFileOfHead(Cp1251("<ФайлПФР><СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_И_ВОЗНАГРАЖДЕНИЙ>"))
                       .record_element),
      "СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_И_ВОЗНАГРАЖДЕНИЙ");
}

TEST(PersonValuesTest, PrefixesSnilsDatesAndMonths) {
  EXPECT_EQ(WithoutPrefixes("<a:B x:y=\"1:2\"><c:D/></a:B><?xml v?><E>t:u</E>"),
            "<B x:y=\"1:2\"><D/></B><?xml v?><E>t:u</E>");
  EXPECT_EQ(UsualSnils("112-233-445-95"), "112-233-445 95");
  EXPECT_EQ(UsualSnils("112-233-445 95"), "112-233-445 95");
  EXPECT_EQ(UsualSnils("11223344595"), "11223344595");
  EXPECT_EQ(UsualSnils("112-233-445+95"), "112-233-445+95");
  EXPECT_EQ(DmyOfIsoDate("1985-03-14"), "14.03.1985");
  EXPECT_EQ(DmyOfIsoDate("1985-03-14+03:00"), "14.03.1985");
  EXPECT_EQ(DmyOfIsoDate("14.03.1985"), std::nullopt);
  EXPECT_EQ(MonthOfThree("1"), 1);
  EXPECT_EQ(MonthOfThree("3"), 3);
  EXPECT_EQ(MonthOfThree("05"), 2);
  EXPECT_EQ(MonthOfThree("12"), 3);
  EXPECT_EQ(MonthOfThree("13"), 0);
  EXPECT_EQ(MonthOfThree(""), 0);
}

// `detect`: a calculation without section 3 is a layout no mode reads; one whose persons stand
// past what detection reads is not taken for one, and its name tells SZVXML2DBF.
TEST(PersonLayoutsDetectTest, ACalculationWithoutPersonsIsNamedOnlyWhenItsEndIsRead) {
  const std::string without = In1251(Ersv(""));
  const Detection none = DetectMode(without, Cp1251("NO_RASCHSV_1.xml"));
  EXPECT_EQ(none.mode, nullptr);
  EXPECT_EQ(none.layout, "расчёт по страховым взносам без раздела 3 (КНД 1151111)");
  std::string late = In1251(Ersv("<!--" + std::string(kDetectReadLimit, 'x') + "-->" +
                                 ErsvPerson("СНИЛС=\"112-233-445 95\"", "Фамилия=\"А\"")));
  const Detection by_name = DetectMode(late, Cp1251("NO_RASCHSV_1.xml"));
  ASSERT_NE(by_name.mode, nullptr);
  EXPECT_EQ(by_name.mode->word, "SZVXML2DBF");
  const Detection found =
      DetectMode(In1251(Ersv(ErsvPerson("СНИЛС=\"1\"", "Фамилия=\"А\""))), Cp1251("input.xml"));
  ASSERT_NE(found.mode, nullptr);
  EXPECT_EQ(found.mode->word, "SZVXML2DBF");
}

// Format 5.01: section 1's pension calculation is "РасчСВ_ОПС" beside the medical one, one per
// tariff, all summed; section 3 writes calendar months, counted as months of the last three.
TEST(ErsvReconciliationTest, Format501SumsEveryTariffAndReadsCalendarMonths) {
  const auto sums = [](const std::string& element, const std::string& a, const std::string& b) {
    return "<" + element + " Сум1Посл3М=\"" + a + "\" Сум2Посл3М=\"" + b +
           "\" Сум3Посл3М=\"0\" СумВсегоПер=\"999\"/>";
  };
  const std::string section1 =
      Cp1251("<_><ОбязПлатСВ><РасчСВ_ОПС_ОМС ТарифПлат=\"01\"><РасчСВ_ОПС>" +
             sums("ВыплНачислФЛ", "100", "10") + sums("НачислСВНеПрев", "22", "2.2") +
             "</РасчСВ_ОПС><РасчСВ_ОМС>" + sums("ВыплНачислФЛ", "5000", "5000") +
             "</РасчСВ_ОМС></РасчСВ_ОПС_ОМС><РасчСВ_ОПС_ОМС ТарифПлат=\"03\"><РасчСВ_ОПС>" +
             sums("ВыплНачислФЛ", "50", "0") + sums("НачислСВНеПрев", "5", "0") +
             "</РасчСВ_ОПС></РасчСВ_ОПС_ОМС></ОбязПлатСВ>");
  const std::string person = Cp1251(
      "<ПерсСвСтрахЛиц><СвВыплСВОПС><СвВыпл СумВыплВс3=\"160\">"
      "<СвВыплМК Месяц=\"04\" СумВыпл=\"100\" НачислСВ=\"22\"/>"
      "<СвВыплМК Месяц=\"04\" СумВыпл=\"50\" НачислСВ=\"5\"/>"
      "<СвВыплМК Месяц=\"05\" СумВыпл=\"10\" НачислСВ=\"2.20\"/>"
      "</СвВыпл></СвВыплСВОПС></ПерсСвСтрахЛиц>");
  XmlTree tree;
  tree.Parse(person);
  ErsvReconciliation reconciliation;
  reconciliation.AddPerson(tree, tree.Root());
  int64_t lines = 0;
  RunAccount account(lines);
  reconciliation.Settle(account, section1);
  std::map<std::string, std::pair<double, double>> totals;
  for (const AccountTotal& total : account.record().totals) {
    totals[Utf8From1251(total.name)] = {total.in_file.units / 1e4, total.written.units / 1e4};
  }
  using Pair = std::pair<double, double>;
  EXPECT_EQ(totals.at("Выплаты физическим лицам, 1-й месяц"), Pair(150, 150));
  EXPECT_EQ(totals.at("Взносы на ОПС в пределах базы, 1-й месяц"), Pair(27, 27));
  EXPECT_EQ(totals.at("Выплаты физическим лицам, 2-й месяц"), Pair(10, 10));
  EXPECT_EQ(totals.at("Взносы на ОПС в пределах базы, 2-й месяц"), Pair(2.2, 2.2));
  EXPECT_EQ(totals.at("Выплаты физическим лицам, 3-й месяц"), Pair(0, 0));
}

// The batch program on `bytes`, with its summary.
struct BatchRun {
  testing::ProcessOutcome outcome;
  json summary;
};

BatchRun RunBatch(const testing::TempArchive& archive, const std::string& bytes,
                  const std::string& word = "SZVXML2DBF") {
  const testing::ScratchDir io;
  const fs::path input = io / "input.xml";
  const fs::path summary = io / "summary.json";
  testing::WriteFile(input, bytes);
  BatchRun run;
  run.outcome = testing::RunBuiltProgram(
      "telmo-import", {word, "--input", PathToUtf8(input), "--archive", PathToUtf8(archive.dir()),
                       "--summary", PathToUtf8(summary)});
  if (fs::exists(summary)) run.summary = json::parse(testing::ReadFile(summary));
  return run;
}

const json* TotalNamed(const json& summary, const std::string& name) {
  for (const json& total : summary.at("totals")) {
    if (total.at("name") == name) return &total;
  }
  return nullptr;
}

// ERSV: an annulled record is named with its line and why; section 3 is reconciled with section
// 1 month by month, "сходится" or the difference.
TEST(PersonLayoutsAccountTest, ErsvNamesAnnulledRecordsAndReconcilesSection3WithSection1) {
  const auto month = [](const std::string& m, const std::string& paid, const std::string& accrued) {
    return "<СвВыплМК Месяц=\"" + m + "\" КодКатЛиц=\"НР\" СумВыпл=\"" + paid + "\" НачислСВ=\"" +
           accrued + "\"/>";
  };
  const std::string persons =
      ErsvPerson("СНИЛС=\"112-233-445 95\"", "Фамилия=\"Смирнова\" Имя=\"Анна\"",
                 "<СвВыплСВОПС><СвВыпл>" + month("1", "100.00", "30.00") +
                     month("2", "100.00", "30.00") + month("3", "50.50", "15.15") +
                     "</СвВыпл></СвВыплСВОПС>") +
      ErsvPerson(
          "СНИЛС=\"123-456-789 64\"", "Фамилия=\"Кузнецов\" Имя=\"Олег\"",
          "<СвВыплСВОПС><СвВыпл>" + month("1", "200.00", "60.00") + "</СвВыпл></СвВыплСВОПС>") +
      ErsvPerson(
          "СНИЛС=\"987-654-321 00\"", "Фамилия=\"Ошибкин\" Имя=\"Павел\"",
          "<СвВыплСВОПС><СвВыпл>" + month("1", "999.00", "99.00") + "</СвВыпл></СвВыплСВОПС>",
          " ПрАннулир=\"1\"");
  testing::TempArchive archive;
  const BatchRun run = RunBatch(
      archive,
      In1251(Ersv(persons, "Сум1Посл3М=\"300.00\" Сум2Посл3М=\"100.00\" Сум3Посл3М=\"60.00\"",
                  "Сум1Посл3М=\"90.00\" Сум2Посл3М=\"30.00\" Сум3Посл3М=\"15.15\"")));
  ASSERT_EQ(run.outcome.exit_code, 0) << run.outcome.err;
  EXPECT_EQ(run.summary.at("added"), 2);
  const json& left_out = run.summary.at("left_out").at("entries");
  ASSERT_EQ(left_out.size(), 1u);
  EXPECT_EQ(left_out[0].at("line"), 18);
  EXPECT_EQ(left_out[0].at("what"), "запись о застрахованном лице Ошибкин Павел");
  EXPECT_NE(left_out[0].at("why").get<std::string>().find("аннулированы"), std::string::npos);
  // An annulled person is left out by the rules: the record and people totals agree with it.
  for (const char* name : {"Записи о застрахованных лицах (раздел 3 РСВ)", "Физические лица"}) {
    const json* total = TotalNamed(run.summary, name);
    ASSERT_NE(total, nullptr) << name;
    EXPECT_TRUE(total->at("agrees").get<bool>()) << name << ": " << total->at("reconciliation");
  }
  const std::map<std::string, std::string> expected = {
      {"Выплаты физическим лицам, 1-й месяц", "сходится"},
      {"Взносы на ОПС в пределах базы, 1-й месяц", "сходится"},
      {"Выплаты физическим лицам, 2-й месяц", "сходится"},
      {"Выплаты физическим лицам, 3-й месяц", "разница 9,50"},
      {"Взносы на ОПС в пределах базы, 3-й месяц", "сходится"},
  };
  for (const auto& [name, reconciliation] : expected) {
    const json* total = TotalNamed(run.summary, name);
    ASSERT_NE(total, nullptr) << name;
    EXPECT_EQ(total->at("reconciliation"), reconciliation) << name;
  }
  const json* people = TotalNamed(run.summary, "Физические лица");
  ASSERT_NE(people, nullptr);
  EXPECT_EQ(people->at("in_file"), 3);
  EXPECT_EQ(people->at("written"), 2);
}

// Files of a layout that holds no person: refused naming what they are, exit 1, no byte of the
// archive changed, whichever mode is asked. Other modes refuse the files SZVXML2DBF reads,
// naming it.
TEST(PersonLayoutsAccountTest, FilesWithoutPersonsAreRefusedAndOtherModesNameSzvxml2dbf) {
  struct Refusal {
    std::string name;
    std::string bytes;
    std::string word;
    std::string said;  // in the error line
  };
  const std::string ersv_person =
      ErsvPerson("СНИЛС=\"112-233-445 95\"", "Фамилия=\"Смирнова\" Имя=\"Анна\"");
  const std::vector<Refusal> refusals = {
      {"ERSV without section 3", In1251(Ersv("")), "SZVXML2DBF", "без раздела 3"},
      {"ERSV without section 3, other mode", In1251(Ersv("")), "IMPORTXML",
       "расчёт по страховым взносам без раздела 3 (КНД 1151111) — такие файлы не загружает ни один "
       "режим"},
      {"EFS-1 without its insured persons", Fund("ЭДПФР", "ЕФС-1", "<Раздел2/>\r\n"), "SZVXML2DBF",
       "без сведений о застрахованных лицах"},
      {"ODV-1", Fund("ЭДПФР", "ОДВ-1", "<Тип>0</Тип>\r\n"), "SZVXML2DBF", "ОДВ-1 без СЗВ-СТАЖ"},
      {"inventory of a pack", In1251(Pack("")), "SZVXML2DBF", "опись пачки ПФР"},
      {"ERSV, other mode", In1251(Ersv(ersv_person)), "IMPORTXML",
       "этот файл загружается в режиме SZVXML2DBF"},
      {"EFS-1, other mode",
       Fund("ЭДПФР", "ЕФС-1", "<СЗВ><ЗЛ><ФИО><Фамилия>А</Фамилия></ФИО></ЗЛ></СЗВ>\r\n"),
       "ANKXML2DBF", "этот файл загружается в режиме SZVXML2DBF"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    testing::TempArchive archive;
    // The archive holds the output of a run before.
    ASSERT_EQ(RunBatch(archive, In1251(Ersv(ersv_person)), "SZVXML2DBF").outcome.exit_code, 0);
    const auto before = testing::FilesBelow(archive.dir());
    const BatchRun run = RunBatch(archive, r.bytes, r.word);
    EXPECT_EQ(run.outcome.exit_code, 1);
    EXPECT_NE(run.outcome.err.find(r.said), std::string::npos) << run.outcome.err;
    EXPECT_TRUE(testing::FilesBelow(archive.dir()) == before) << "the archive changed";
  }
}

// The ERSV 5.01 test file of a public tax-accounting project (generated sample data, UTF-8 bytes
// behind a windows-1251 declaration, LF line ends), its section 3 kept whole in persons and trimmed
// to one payment each: every one of its ten persons is read and stored. They all bear the names
// "a a a", so by the join by full name they make one person record, which the last one updates.
TEST(PersonLayoutsAccountTest, PublicErsv501TestFileConvertsEveryPersonOfSection3) {
  testing::TempArchive archive;
  const BatchRun run =
      RunBatch(archive, testing::ReadFile(fs::path(TELMO_SOURCE_DIR) /
                                          "tests/fixtures/NO_RASCHSV_5_01_section3.xml"));
  ASSERT_EQ(run.outcome.exit_code, 0) << run.outcome.err;
  EXPECT_EQ(run.summary.at("added"), 10);
  const json* records = TotalNamed(run.summary, "Записи о застрахованных лицах (раздел 3 РСВ)");
  ASSERT_NE(records, nullptr);
  EXPECT_EQ(records->at("in_file"), 10);
  EXPECT_EQ(records->at("written"), 10);
  const std::vector<Record> persons = ReadTable(archive.File("Post_box/ZSPI0501.DBF"));
  ASSERT_EQ(persons.size(), 1u);
  const Fields expected = {{"SURNAME", "A"},
                           {"NAME", "A"},
                           {"PATRON", "A"},
                           {"NOM_PF", "000-000-000 00"},
                           {"INN", "100000000000"},
                           {"DAT_BORN", "31.12.2000"},
                           {"MAN", "F"},
                           {"KOD_DOC", "00"},
                           {"PASP", "a"},
                           {"GRAJD", "000"}};
  for (const auto& [field, value] : expected) EXPECT_EQ(persons[0].at(field), value) << field;
}

}  // namespace
}  // namespace telmo
