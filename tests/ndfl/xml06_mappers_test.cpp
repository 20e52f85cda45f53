// The record mappers of mode IMPORTXML06 on the five tables of the sample archive, and the
// income-source file writer.
#include "ndfl/xml06_mappers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ndfl/statement_fields.h"
#include "ndfl/xml06.h"
#include "platform/error.h"
#include "run/settings.h"
#include "tables/output_tables.h"
#include "tables/workspace.h"
#include "tests/support/mapped_text.h"
#include "tests/support/test_archive.h"
#include "text/codepage.h"

namespace telmo {
namespace {

using testing::In1251;
using testing::ReadTable;
using testing::Record;

// The defaults keep a test short when only the surname matters: records are found again by name,
// so a new surname is enough to make another person. The text stays UTF-8 here and is converted
// when Mapped is built.
std::string Names(const std::string& surname, const std::string& name = "Иван",
                  const std::string& patron = "Петрович") {
  return "<ФИО><Фамилия>" + surname + "</Фамилия><Имя>" + name + "</Имя><Отчество>" + patron +
         "</Отчество></ФИО>";
}

// A UTF-8 text in code page 1251 with the map of its tags, read by the mappers as a whole.
class Mapped : public testing::MappedText {
 public:
  explicit Mapped(const std::string& text_utf8) : MappedText(In1251(text_utf8)) {}
};

class Xml06MappersTest : public ::testing::Test {
 protected:
  // The folder has to exist before the tables are created in it. folder_ ends with a backslash
  // because file names are appended to it directly, here and in the tests.
  void SetUp() override {
    folder_ = PathTo1251(archive_.dir()) + "\\Tmp\\";
    workspace_.CreateFolder(folder_);
    Create(sps_, "sps", "Spis.str");
    Create(dox_, "dox", "Doxod.str");
    Create(msc_, "msc", "Mes.str");
    Create(esp_, "esp", "Ext_spis.str");
    Create(hom_, "hom", "Home.str");
  }

  // Builds an empty table from one of the archive's structure files, then opens it through the
  // component under the upper-case name. ASSERT_NO_THROW returns only from this helper, so after a
  // failed creation the table is not activated, but SetUp goes on to the next one.
  void Create(TableComponent& table, const std::string& name, const std::string& structure) {
    ASSERT_NO_THROW(dbf::CreateTableFrom(workspace_, workspace_.Resolve(folder_ + name),
                                         archive_.File("main/" + structure)));
    table.Activate(folder_, Upper1251(name) + ".DBF");
  }

  // The records posted so far, read through a second handle on the file.
  std::vector<Record> Read(const TableComponent& table) {
    return ReadTable(workspace_, table.path());
  }

  // PutPerson06 on a UTF-8 recipient block with a fresh UNIC value; returns the UNIC in force.
  std::string Person(const std::string& block_utf8, const std::string& unic = "4242") {
    // PutPerson06 takes the UNIC by reference and replaces it with the stored one when the person
    // is already in the table. Working on a copy lets a caller compare the value it offered with
    // the one that came back.
    std::string current = unic;
    PutPerson06(Mapped(block_utf8), current, sps_, added_);
    return current;
  }

  // Members are constructed in this order and destroyed in reverse. The table components are built
  // from workspace_ and folder_, so both must stay above them. folder_ is still empty at that
  // point; the real path reaches the tables through Activate in SetUp.
  testing::TempArchive archive_;
  std::string folder_;
  // Running count kept by PutPerson06 across the calls of one test. It grows by one for a
  // statement that carries names, whether the person is new or found again.
  int64_t added_ = 0;
  Workspace workspace_;
  TableComponent sps_{workspace_, kPersonTable, folder_};
  TableComponent dox_{workspace_, kPlainTable, folder_};
  TableComponent msc_{workspace_, kMonthTotalsTable, folder_};
  TableComponent esp_{workspace_, kStatementNumberTable, folder_};
  TableComponent hom_{workspace_, kPlainTable, folder_};
};

// One recipient exercises the defaults, the overrides and the cutting to field width together.
// Names are stored in upper case, while town and street keep their spelling.
TEST_F(Xml06MappersTest, NewPersonGetsDefaultsThenTheRecipientsElements) {
  Person("<ПолучДох><ИННФЛ>771234567890123</ИННФЛ><Статус>2</Статус>" +
         Names("иванова", "анна", "петровна") +
         "<ДатаРожд>01.02.1980</ДатаРожд><КодУдЛичн>21</КодУдЛичн>"
         "<СерНомДок>45 00 111222</СерНомДок><Индекс>12a</Индекс><КодРегион>770</КодРегион>"
         "<Город>Зеленоград г</Город><Улица>Панфиловский пр</Улица><Дом>1234567890</Дом>"
         "<Корпус>1</Корпус><Кварт>12345</Кварт></ПолучДох>");
  const std::vector<Record> records = Read(sps_);
  ASSERT_EQ(records.size(), 1u);
  const Record& r = records[0];
  // Values too wide for their field lose the right end: the 15-digit ИННФЛ keeps 12 digits, region
  // 770 becomes 77, house 1234567890 becomes 1234567 and flat 12345 becomes 1234. An index that is
  // not a number, 12a, is stored as 0. KOD_STATE and the fields after it, down to BEZZP_DAY, have
  // no element in the block and show what a new record starts with.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"INN", "771234567890"},
      {"REZIDENT", "F"},
      {"SURNAME", "ИВАНОВА"},
      {"NAME", "АННА"},
      {"PATRON", "ПЕТРОВНА"},
      {"DAT_BORN", "01.02.1980"},
      {"KOD_DOC", "21"},
      {"PASP", "45 00 111222"},
      {"FACE_PI", "0"},
      {"KOD_REGION", "77"},
      {"TOWN", "Зеленоград г"},
      {"DISTRICT", "Зеленоград г"},
      {"PUNKT", "Зеленоград г"},
      {"STREET", "Панфиловский пр"},
      {"HOUSE", "1234567"},
      {"KOR", "1"},
      {"FLAT", "1234"},
      {"KOD_STATE", "643"},
      {"GRAJD", "643"},
      {"KAT_PF", "НР"},
      {"UNIC", "4242"},
      {"R_KOEF", "1.15"},
      {"L_MAIN", "T"},
      {"MAN", "T"},
      {"L_KLADR", "T"},
      {"L_KL_STREE", "T"},
      {"AUTOVICH", "T"},
      {"INVAL", "F"},
      {"VZISK_GNI", "F"},
      {"NO_ESN", "F"},
      {"TAB_N", ""},
      {"INSERT", "0"},
      {"BEZZP_DAY", "0"},
  };
  for (const auto& [field, value] : expected) EXPECT_EQ(r.at(field), value) << field;
  EXPECT_EQ(added_, 1);
}

// A missing birth date is stored as 30.12.1899, not left blank. Гражданство changes only GRAJD, so
// KOD_STATE keeps its default 643, and without a Статус element REZIDENT stays T.
TEST_F(Xml06MappersTest, NewPersonWithoutBirthDateOrCountry) {
  Person("<ПолучДох>" + Names("Пустов") + "<Гражданство>840</Гражданство></ПолучДох>");
  const Record r = Read(sps_).at(0);
  EXPECT_EQ(r.at("DAT_BORN"), "30.12.1899");
  EXPECT_EQ(r.at("KOD_STATE"), "643");
  EXPECT_EQ(r.at("GRAJD"), "840");
  EXPECT_EQ(r.at("REZIDENT"), "T");
}

// The three statements differ in the letter case of the surname and still meet in one record, so
// the offered UNIC values 222 and 333 give way to 111. Defaults are for new records only: were
// they applied again, KOD_STATE would fall back from 840 to 643. Elements that are absent leave
// their fields alone, while a present one, such as Дом, overwrites.
TEST_F(Xml06MappersTest, PersonFoundAgainKeepsItsUnicAndUntouchedFields) {
  EXPECT_EQ(Person("<ПолучДох><ИННФЛ>500100200300</ИННФЛ>" + Names("Котов") +
                       "<КодСтр>840</КодСтр><Дом>1</Дом></ПолучДох>",
                   "111"),
            "111");
  // ДолгНА is empty here, yet VZISK_GNI becomes T: the presence of the element counts, not its
  // content. The third statement lacks the element and does not reset the flag.
  EXPECT_EQ(
      Person("<ПолучДох>" + Names("КОТОВ") + "<Дом>2</Дом><ДолгНА></ДолгНА></ПолучДох>", "222"),
      "111");
  EXPECT_EQ(Person("<ПолучДох>" + Names("котов") + "</ПолучДох>", "333"), "111");
  const std::vector<Record> records = Read(sps_);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].at("INN"), "500100200300");
  EXPECT_EQ(records[0].at("KOD_STATE"), "840");
  EXPECT_EQ(records[0].at("HOUSE"), "2");
  EXPECT_EQ(records[0].at("VZISK_GNI"), "T");  // kept once set
  EXPECT_EQ(added_, 3);                        // statements, not persons
}

// SURNAME holds 20 characters, so the long surname is stored as КОНСТАНТИНОПОЛЬСКАЯ- and its tail
// is lost. The search has to allow for that cut; comparing the full text with the stored field
// would never match, and a second record would appear for the same person. Leading blanks and tabs
// must not prevent a match either.
TEST_F(Xml06MappersTest, LongOrSpacedNamesFindThePersonAgain) {
  struct Case {
    std::string first;
    std::string second;
  };
  const std::vector<Case> cases = {
      {Names("Константинопольская-Преображенская", "Александра-Виктория",
             "Александровна-Оглы-Кызы"),
       Names("КОНСТАНТИНОПОЛЬСКАЯ-ПРЕОБРАЖЕНСКАЯ", "Александра-Виктория",
             "Александровна-Оглы-Кызы")},
      {Names(" Ли ", "  Мин", "\tЮн"), Names(" ЛИ ", "  мин", "\tюн")},
  };
  for (const Case& c : cases) {
    const std::string unic = Person("<ПолучДох>" + c.first + "</ПолучДох>", "5");
    EXPECT_EQ(Person("<ПолучДох>" + c.second + "</ПолучДох>", "6"), unic) << c.first;
    // Both persons carry UNIC 5, because the second one is also new when it is offered. The two
    // records expected in the totals table therefore show that the names take part in the search
    // there, not the UNIC alone.
    PutMonthTotals06(Mapped(c.first), unic, msc_);
    PutMonthTotals06(Mapped(c.second), unic, msc_);
  }
  EXPECT_EQ(Read(sps_).size(), cases.size());
  EXPECT_EQ(Read(msc_).size(), cases.size());
  EXPECT_EQ(Read(sps_)[0].at("SURNAME"), "КОНСТАНТИНОПОЛЬСКАЯ-");
}

TEST_F(Xml06MappersTest, AddressCompletion) {
  struct Case {
    std::string address;
    std::string town, district, punkt;
  };
  // Without a Город element, regions 77 and 78 supply their city as the town, and other regions,
  // such as 50, supply nothing. District and settlement, when absent, then repeat the town,
  // whether it was given or supplied; values that are given, like Р and П, are kept.
  const std::vector<Case> cases = {
      {"<КодРегион>77</КодРегион>", "МОСКВА Г", "МОСКВА Г", "МОСКВА Г"},
      {"<КодРегион>78</КодРегион>", "САНКТ-ПЕТЕРБУРГ Г", "САНКТ-ПЕТЕРБУРГ Г", "САНКТ-ПЕТЕРБУРГ Г"},
      {"<КодРегион>77</КодРегион><Район>Р</Район><НасПункт>П</НасПункт>", "МОСКВА Г", "Р", "П"},
      {"<КодРегион>77</КодРегион><Город>Троицк г</Город>", "Троицк г", "Троицк г", "Троицк г"},
      {"<КодРегион>50</КодРегион>", "", "", ""},
  };
  // The numbered surname makes a new person in each pass, so record i belongs to case i. If two
  // cases shared a surname, the second would update the first record and at(i) would throw.
  for (size_t i = 0; i < cases.size(); ++i) {
    Person("<ПолучДох>" + Names("Адресов" + std::to_string(i)) + cases[i].address + "</ПолучДох>");
    const Record r = Read(sps_).at(i);
    EXPECT_EQ(r.at("TOWN"), cases[i].town) << i;
    EXPECT_EQ(r.at("DISTRICT"), cases[i].district) << i;
    EXPECT_EQ(r.at("PUNKT"), cases[i].punkt) << i;
  }
}

// Empty names match empty names, so the second nameless recipient lands in the record of the first
// and gets its UNIC back. ДолгНП sets the same VZISK_GNI flag as ДолгНА does. Statements without
// names leave the counter at 0.
TEST_F(Xml06MappersTest, RecipientsWithoutNamesShareOneRecordAndAreNotCounted) {
  const std::string unic = Person("<ПолучДох><ИННФЛ>1</ИННФЛ></ПолучДох>", "1");
  EXPECT_EQ(Person("<ПолучДох><ДолгНП>5</ДолгНП></ПолучДох>", "2"), unic);
  ASSERT_EQ(Read(sps_).size(), 1u);
  EXPECT_EQ(Read(sps_)[0].at("VZISK_GNI"), "T");
  EXPECT_EQ(added_, 0);
}

TEST_F(Xml06MappersTest, IncomeAndDeductionRightBlocksInOrder) {
  // The closing tags at the start have no opening ones and must not be paired with later blocks.
  // Of the income blocks, those with month 3, month 13 and no month leave no record: only the
  // two-digit months 01, 02 and 12 get through. The right with code 103 stands before the block of
  // month 12 to show that the output order is not simply the order in the text.
  const std::string block =
      "<ПолучДох></ДохВыч></ПравоВыч>" + Names("Сидоров") +
      "</ПолучДох><СведДох><ДохВыч><НомМес>01</НомМес><КодДоход>2000</КодДоход>"
      "<СумДоход>100.5</СумДоход><КодВычет>50310</КодВычет><СумВычет>10</СумВычет></ДохВыч>"
      "<ДохВыч><НомМес>3</НомМес><СумДоход>1</СумДоход></ДохВыч>"
      "<ДохВыч><НомМес>13</НомМес><СумДоход>1</СумДоход></ДохВыч>"
      "<ДохВыч><СумДоход>1</СумДоход></ДохВыч>"
      "<ДохВыч><НомМес>02</НомМес><КодДоход>2010</КодДоход><СумДоход>abc</СумДоход>"
      "<ПравоВыч><КодВычет>999</КодВычет></ПравоВыч></ДохВыч>"
      "<ПравоВыч><КодВычет>103</КодВычет><СумВычет>400</СумВычет></ПравоВыч>"
      "<ДохВыч><НомМес>12</НомМес><КодДоход>2000</КодДоход><СумДоход>7</СумДоход></ДохВыч>"
      "<ПравоВыч><КодВычет>104</КодВычет><СумВычет>500.25</СумВычет></ПравоВыч></СведДох>";
  PutIncome06(Mapped(block), "777", dox_);
  const std::vector<Record> records = Read(dox_);
  ASSERT_EQ(records.size(), 5u);
  // Income records come first and deduction rights after them, each group in text order. A right
  // stores its code in KOD and its amount in SUMMA, with month 1. Code 50310 is cut to 5031, and
  // the amount abc becomes 0.00. Code 999 sits in a right nested inside an income block, so it
  // fills KOD_SKID of that income record and makes no record of its own.
  const std::vector<std::vector<std::string>> expected = {
      // YES_DOX, MES, KOD, SUMMA, KOD_SKID, SUM_SKID
      {"T", "01", "2000", "100.50", "5031", "10.00"},
      {"T", "02", "2010", "0.00", "999", ""},  // the deduction code inside the income block
      {"T", "12", "2000", "7.00", "", ""},
      {"F", "1", "103", "400.00", "", ""},
      {"F", "1", "104", "500.25", "", ""},
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    const Record& r = records[i];
    EXPECT_EQ(r.at("YES_DOX"), expected[i][0]) << i;
    EXPECT_EQ(r.at("MES"), expected[i][1]) << i;
    EXPECT_EQ(r.at("KOD"), expected[i][2]) << i;
    EXPECT_EQ(r.at("SUMMA"), expected[i][3]) << i;
    EXPECT_EQ(r.at("KOD_SKID"), expected[i][4]) << i;
    EXPECT_EQ(r.at("SUM_SKID"), expected[i][5]) << i;
    EXPECT_EQ(r.at("UNIC"), "777") << i;
    EXPECT_EQ(r.at("SURNAME"), "СИДОРОВ") << i;
    EXPECT_EQ(r.at("PATRON"), "ПЕТРОВИЧ") << i;
  }
}

// Names and deduction rights are read from the text the income blocks leave, also where that
// text joins a tag, a value or a block across the place of an income block.
TEST_F(Xml06MappersTest, TextLeftByTheIncomeBlocksIsReadAsOneText) {
  // The block has a valid month but no income code, so each insertion yields one T record with an
  // empty KOD. It is placed inside a tag name, inside a surname, inside a deduction code and
  // between two blocks.
  const std::string income = "<ДохВыч><НомМес>01</НомМес><СумДоход>5</СумДоход></ДохВыч>";
  PutIncome06(Mapped("<ПолучДох><Фами" + income + "лия>Петров</Фамилия><Имя>Иван</Имя>"), "1",
              dox_);
  PutIncome06(Mapped("<ПолучДох><Фамилия>Сид" + income + "оров</Фамилия>"), "2", dox_);
  PutIncome06(Mapped("<ПолучДох><Фамилия>Ким</Фамилия><ПравоВыч><КодВычет>1" + income +
                     "05</КодВычет></ПравоВыч>"),
              "3", dox_);
  PutIncome06(Mapped("<ПолучДох><Фамилия>Ли</Фамилия>" + income + "<ПравоВыч><КодВычет>7" +
                     "</КодВычет></ПравоВыч>"),
              "4", dox_);
  const std::vector<Record> records = Read(dox_);
  ASSERT_EQ(records.size(), 6u);
  // Once the income block is taken out, the halves close up: Фами and лия form the tag, Сид and
  // оров the surname, 1 and 05 the code 105. Statements 1 and 2 give one record each, 3 and 4 an
  // income record plus a right, six in total.
  const std::vector<std::vector<std::string>> expected = {
      // UNIC, YES_DOX, SURNAME, NAME, KOD
      {"1", "T", "ПЕТРОВ", "ИВАН", ""}, {"2", "T", "СИДОРОВ", "", ""}, {"3", "T", "КИМ", "", ""},
      {"3", "F", "КИМ", "", "105"},     {"4", "T", "ЛИ", "", ""},      {"4", "F", "ЛИ", "", "7"},
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(records[i].at("UNIC"), expected[i][0]) << i;
    EXPECT_EQ(records[i].at("YES_DOX"), expected[i][1]) << i;
    EXPECT_EQ(records[i].at("SURNAME"), expected[i][2]) << i;
    EXPECT_EQ(records[i].at("NAME"), expected[i][3]) << i;
    EXPECT_EQ(records[i].at("KOD"), expected[i][4]) << i;
  }
}

TEST_F(Xml06MappersTest, StatementWithoutBlocksLeavesOneBlankIncomeRecordOnlyOnce) {
  PutIncome06(Mapped("<ПолучДох>" + Names("Пустов") + "</ПолучДох>"), "1", dox_);
  ASSERT_EQ(Read(dox_).size(), 1u);
  // The blank record does not carry the UNIC 1 that was passed in, so it belongs to no statement.
  // The repeated call leaves the count at one, which keeps such records from piling up.
  EXPECT_EQ(Read(dox_)[0].at("UNIC"), "");
  PutIncome06(Mapped("<ПолучДох>" + Names("Пустов") + "</ПолучДох>"), "1", dox_);
  EXPECT_EQ(Read(dox_).size(), 1u);
}

TEST_F(Xml06MappersTest, StrayClosingTagsDoNotStallTheBlockScan) {
  std::string block = "<ПолучДох>" + Names("Петров");
  // Thousands of closing tags precede the first opening one. A scan that took the first closing
  // tag it met, without requiring it to follow the opening tag, would stop early or make no
  // progress.
  for (int i = 0; i < 2000; ++i) block += "</ДохВыч></ПравоВыч>";
  for (int i = 0; i < 50; ++i) {
    block += "<ДохВыч><НомМес>05</НомМес></ДохВыч></ДохВыч><ПравоВыч></ПравоВыч></ПравоВыч>";
  }
  block += "<ДохВыч><НомМес>05</НомМес>";  // cut off
  PutIncome06(Mapped(block), "9", dox_);
  // Each of the 50 rounds gives one income record and one right, although the right is empty,
  // which makes 100. The last block has no closing tag and adds nothing.
  EXPECT_EQ(Read(dox_).size(), 100u);
}

TEST_F(Xml06MappersTest, MonthTotalsGoToTheFieldsOfTheRate) {
  struct Case {
    std::string rate;
    std::string taxable_field, tax_field;
  };
  // Rates 13 and 30 share the DOX fields, 9 goes to NAD and 35 to PRI. With an unlisted rate, a
  // rate that is not a plain whole number, such as 13%, or none, the record is still written but
  // its amounts stay blank.
  const std::vector<Case> cases = {
      {"<Ставка>9</Ставка>", "NAD_MES_IS", "NAD_MES_YD"},
      {"<Ставка>13</Ставка>", "DOX_MES_IS", "DOX_MES_YD"},
      {"<Ставка>30</Ставка>", "DOX_MES_IS", "DOX_MES_YD"},
      {"<Ставка>35</Ставка>", "PRI_MES_IS", "PRI_MES_YD"},
      {"<Ставка>20</Ставка>", "", ""},
      {"<Ставка>13%</Ставка>", "", ""},
      {"", "", ""},
  };
  const char* const amounts[] = {"NAD_MES_IS", "NAD_MES_YD", "DOX_MES_IS",
                                 "DOX_MES_YD", "PRI_MES_IS", "PRI_MES_YD"};
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string surname = "Ставкин" + std::to_string(i);
    // The UNIC passed has nine characters and is stored as the first eight, so the cases all end
    // up with 12345678. Only the numbered surname keeps their records apart.
    PutMonthTotals06(Mapped("<ПолучДох>" + Names(surname) + "</ПолучДох>" + cases[i].rate +
                            "<НИОблСумм>1000.50</НИОблСумм><НУОблСумм>130.07</НУОблСумм>"),
                     "12345678" + std::to_string(i), msc_);
    const Record r = Read(msc_).at(i);
    EXPECT_EQ(r.at("UNIC"), "12345678") << i;
    EXPECT_EQ(r.at("MES"), "12") << i;
    // The expected surname is raised to upper case in code page 1251, where a letter is one byte,
    // and converted back to UTF-8 for the comparison.
    EXPECT_EQ(r.at("SURNAME"), Utf8From1251(Upper1251(Cp1251(surname)))) << i;
    for (const char* field : amounts) {
      const std::string want = field == cases[i].taxable_field ? "1000.50"
                               : field == cases[i].tax_field   ? "130.07"
                                                               : "";
      EXPECT_EQ(r.at(field), want) << i << " " << field;
    }
  }
}

// A person taxed at two rates has two statements. The second finds the record by UNIC and names
// and fills the fields of its own rate, leaving the 10.00 of the first in place.
TEST_F(Xml06MappersTest, SecondRateOfAPersonFillsTheSameTotalsRecord) {
  const std::string names = "<ПолучДох>" + Names("Двойнов") + "</ПолучДох>";
  PutMonthTotals06(Mapped(names + "<Ставка>13</Ставка><НИОблСумм>10</НИОблСумм>"), "1", msc_);
  PutMonthTotals06(Mapped(names + "<Ставка>35</Ставка><НУОблСумм>20</НУОблСумм>"), "1", msc_);
  const std::vector<Record> records = Read(msc_);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].at("DOX_MES_IS"), "10.00");
  EXPECT_EQ(records[0].at("PRI_MES_YD"), "20.00");
}

// The UNIC is compared as a whole: 123 is a prefix of 1234 and must still get its own record. Rate
// 30 writes its number to N_SPR13, as rate 13 does, and the later statement at rate 20 has no
// field, so the 8 is not overwritten.
TEST_F(Xml06MappersTest, StatementNumbersOnePerUnicOfAnyLength) {
  PutStatementNumbers06(Mapped("<НомСпр>5</НомСпр><Ставка>13</Ставка>"), "1234", esp_);
  PutStatementNumbers06(Mapped("<НомСпр>6</НомСпр><Ставка>35</Ставка>"), "1234", esp_);
  PutStatementNumbers06(Mapped("<НомСпр>7</НомСпр><Ставка>9</Ставка>"), "123", esp_);
  PutStatementNumbers06(Mapped("<НомСпр>8</НомСпр><Ставка>30</Ставка>"), "98765432", esp_);
  PutStatementNumbers06(Mapped("<НомСпр>9</НомСпр><Ставка>20</Ставка>"), "98765432", esp_);
  const std::vector<Record> records = Read(esp_);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].at("UNIC"), "1234");
  EXPECT_EQ(records[0].at("N_SPR13"), "5");
  EXPECT_EQ(records[0].at("N_SPR35"), "6");
  EXPECT_EQ(records[0].at("N_SPR9"), "");
  EXPECT_EQ(records[1].at("UNIC"), "123");
  EXPECT_EQ(records[1].at("N_SPR9"), "7");
  EXPECT_EQ(records[2].at("N_SPR13"), "8");
}

// Notices are appended without a search, so UNIC 55 gets two records, and even an empty statement
// leaves one with its UNIC. The notice number is raised to upper case, the inspection code 77011
// is cut to four characters, and 31.02.2006, which is no calendar date, is stored as blank.
TEST_F(Xml06MappersTest, NoticeRecordForEveryStatement) {
  PutDeductionNotice06(Mapped("<НомерУвед>ab-12</НомерУвед><ДатаУвед>15.02.2006</ДатаУвед>"
                              "<ИФНСУвед>77011</ИФНСУвед><СумИмуВыч>1000000.5</СумИмуВыч>"),
                       "55", hom_);
  PutDeductionNotice06(Mapped("<ДатаУвед>31.02.2006</ДатаУвед>"), "55", hom_);
  PutDeductionNotice06(Mapped(""), "56", hom_);
  const std::vector<Record> records = Read(hom_);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].at("N_YVED"), "AB-12");
  EXPECT_EQ(records[0].at("D_YVED"), "15.02.2006");
  EXPECT_EQ(records[0].at("IFNS_YVED"), "7701");
  EXPECT_EQ(records[0].at("SUM_YVED"), "1000000.50");
  EXPECT_EQ(records[1].at("D_YVED"), "");
  EXPECT_EQ(records[1].at("UNIC"), "55");
  EXPECT_EQ(records[2].at("UNIC"), "56");
  EXPECT_EQ(records[2].at("N_YVED"), "");
}

TEST(Xml06TaxRateTest, WholeNumberBetweenTheFirstTags) {
  // Zero means that no usable rate was found. Blanks around the number are accepted, a fraction
  // such as 13.0 is not, and the first pair of tags wins over later ones. A closing tag that
  // precedes the opening one does not count as its end.
  const std::vector<std::pair<std::string, int64_t>> cases = {
      {"<Ставка>13</Ставка>", 13},
      {"<Ставка> 35 </Ставка>", 35},
      {"<Ставка>9</Ставка><Ставка>13</Ставка>", 9},
      {"<Ставка>13.0</Ставка>", 0},
      {"<Ставка></Ставка>", 0},
      {"</Ставка><Ставка>13", 0},
      {"<Ставка>13", 0},
      {"", 0},
  };
  for (const auto& [text, rate] : cases) EXPECT_EQ(TaxRate(Mapped(text)), rate) << text;
}

// The mappers' fields are bound as their tables open: a table that lacks one fails its opening,
// naming the table and the field, before any record is written.
TEST_F(Xml06MappersTest, ATableLackingAMappedFieldFailsAtItsOpening) {
  // The table has UNIC and IFNS_YVED but not N_YVED, which is the field the error has to name.
  dbf::CreateTable(workspace_, workspace_.Resolve(folder_ + "lacks.dbf"),
                   {{"UNIC", dbf::FieldType::kCharacter, 8, 0},
                    {"IFNS_YVED", dbf::FieldType::kCharacter, 4, 0}});
  TableComponent notices(workspace_, kPlainTable, folder_);
  // The field list must be handed over before Activate, since the check happens while the table
  // opens. The fixture's own tables are already open, hence the separate component.
  notices.BindOnOpen(FieldsOf06Tables().notices);
  try {
    notices.Activate(folder_, "LACKS.DBF");
    ADD_FAILURE() << "opened";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), ErrorKind::kCorrupt);
    EXPECT_NE(std::string(error.what()).find("N_YVED"), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find("lacks.dbf"), std::string::npos) << error.what();
  }
  // Closing after the failed opening leaves the component ready for another table. The file is
  // then read on its own to show that nothing was written to it.
  notices.Close();
  EXPECT_TRUE(ReadTable(workspace_, workspace_.Resolve(folder_ + "lacks.dbf")).empty());
  // D_YVED is a date, which a table may lack; the notices' other fields are all there.
  dbf::CreateTable(workspace_, workspace_.Resolve(folder_ + "nodate.dbf"),
                   {{"UNIC", dbf::FieldType::kCharacter, 8, 0},
                    {"N_YVED", dbf::FieldType::kCharacter, 20, 0},
                    {"IFNS_YVED", dbf::FieldType::kCharacter, 4, 0},
                    {"SUM_YVED", dbf::FieldType::kNumeric, 15, 2}});
  // The same component is opened again without a new BindOnOpen, so the bindings outlast the
  // failed opening. The notice carries a date, but the table has no field for it, and the other
  // values are still stored.
  notices.Activate(folder_, "NODATE.DBF");
  PutDeductionNotice06(Mapped("<НомерУвед>12</НомерУвед><ДатаУвед>01.02.2006</ДатаУвед>"), "77",
                       notices);
  EXPECT_EQ(Read(notices).at(0).at("N_YVED"), "12");
}

TEST(Xml06IncomeSourceTest, ValuesCannotAddKeysOrSections) {
  testing::TempArchive archive;
  IniFile file(archive.dir() / "IstDoh.ini");
  file.WriteString("Other", "Kept", "1");
  file.WriteString("Firma", "Old", "1");
  // The Firma section is replaced as a whole, which is why Old disappears, while Other is left
  // alone. An empty element such as КПП reads back as an absent key.
  WriteIncomeSource(file, Mapped("<ИННЮЛ>77</ИННЮЛ><КПП></КПП><НаимОрг>А\r\n[Evil]\rx=1\nБ"
                                 "</НаимОрг>"));
  EXPECT_EQ(file.ReadString("Other", "Kept", ""), "1");
  EXPECT_EQ(file.ReadString("Firma", "Old", "gone"), "gone");
  EXPECT_EQ(file.ReadString("Firma", In1251("ИННЮЛ"), ""), "77");
  EXPECT_EQ(file.ReadString("Firma", In1251("КПП"), "absent"), "absent");
  // Each carriage return and line feed becomes one space, so the pair after А gives two spaces.
  // Because the value stays on one line, [Evil] and x=1 remain part of the name and do not become
  // a section and a key.
  EXPECT_EQ(file.ReadString("Firma", In1251("НаимОрг"), ""), In1251("А  [Evil] x=1 Б"));
  EXPECT_EQ(file.ReadString("Evil", "x", "absent"), "absent");
  EXPECT_EQ(file.ReadString("Firma", "x", "absent"), "absent");

  // The tag name is given in code page 1251 like the text it is searched in. With upper set, the
  // value is raised to upper case before it is written.
  PutIniElement(file, Mapped("<Имя>анна</Имя>"), In1251("Имя"), "S", "K", /*upper=*/true);
  EXPECT_EQ(file.ReadString("S", "K", ""), In1251("АННА"));
}

}  // namespace
}  // namespace telmo
