// Mode IMPORTXML: XML statement files (code page 1251) into the person, income and
// transferred-tax tables of the year; end to end through the run, and the mappers on their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "ndfl/xml_statement_mappers.h"
#include "run/settings.h"
#include "tables/workspace.h"
#include "tests/support/mapped_text.h"
#include "tests/support/process.h"
#include "tests/support/test_archive.h"
#include "text/codepage.h"

namespace telmo::testing {
namespace {

namespace fs = std::filesystem;

// Two digits as in the table names: 3 gives "03", 12 gives "12".
std::string Month(int month) {
  return (month < 10 ? "0" : "") + std::to_string(month);
}

// A statement (UTF-8) with the given names and further text in and after "<ФизЛицо>".
std::string Statement(const std::string& surname, const std::string& person_rest,
                      const std::string& rest) {
  // The given name is Иван throughout, so persons made with this helper differ by surname.
  // `person_rest` goes inside "<ФизЛицо>", whereas `rest` follows it but still lies within the
  // statement.
  return "<ИнфЧаст><ФизЛицо><Фамилия>" + surname + "</Фамилия><Имя>Иван</Имя>" + person_rest +
         "</ФизЛицо>" + rest + "</ИнфЧаст>";
}

// Year code 05: "OtchGod" 7.
class ImportXmlTest : public ::testing::Test {
 protected:
  // Written before a run reads the settings, so that the tables get the year code that Table() has
  // built into its names.
  void SetUp() override { IniFile(archive_.File("TELMO.INI")).WriteString("Main", "OtchGod", "7"); }

  // Runs the mode on `text` (UTF-8), written in 1251 as it is.
  std::vector<std::string> Run(const std::string& text) { return RunBytes(In1251(text)); }

  // Runs within one test share the archive. Tests that loop over inputs rely on each run replacing
  // the tables of the one before.
  std::vector<std::string> RunBytes(const std::string& bytes) {
    const fs::path input = archive_.dir() / "input.xml";
    WriteFile(input, bytes);
    return RunMode(testing::Mode("IMPORTXML"), archive_, input);
  }

  // For example, "zspi" and month 1 give "Post_box/zspi0501.DBF", and "zdox" with month 11 gives
  // "Post_box/zdox0511.DBF".
  fs::path Table(const std::string& stem, int month) const {
    return archive_.File("Post_box/" + stem + "05" + Month(month) + ".DBF");
  }
  std::vector<Record> Read(const std::string& stem, int month) const {
    return ReadTable(Table(stem, month));
  }

  // telmo-dbf's verdict on an index of the post-box folder.
  void ExpectIndexConsistent(const std::string& stem, int month, const char* index) const {
    // The program's own output is added to a failure, as the exit code alone does not say which
    // key or record disagrees.
    const auto outcome = testing::RunBuiltProgram(
        "telmo-dbf", {"check", Table(stem, month).string(),
                      archive_.File(std::string("Post_box/") + index).string()});
    EXPECT_EQ(outcome.exit_code, 0) << outcome.out << outcome.err;
  }

  // The framework builds a new fixture object for each test, so every test starts from an archive
  // of its own.
  TempArchive archive_;
};

// Five statements of four persons. The person tables hold one record per person, the
// transferred-tax table one per statement, and the income tables one per entry, spread over the
// months.
TEST_F(ImportXmlTest, SampleFileFillsTheTablesOfTheYear) {
  const auto messages = RunMode(testing::Mode("IMPORTXML"), archive_,
                                fs::path(TELMO_SOURCE_DIR) / "samples/input/ndfl_statements.xml");
  EXPECT_EQ(messages, std::vector<std::string>{"Добавлено 5 строк"});

  // Persons: Иванов's two statements join into one record in each table.
  const std::vector<Record> january = Read("zspi", 1);
  const std::vector<Record> december = Read("zspi", 12);
  ASSERT_EQ(january.size(), 4u);
  ASSERT_EQ(december.size(), 4u);
  // The order in which the persons first appear in the file; Иванов's second statement adds no
  // place to it.
  const std::vector<std::string> surnames = {"Иванов", "Петрова", "Кузнецов", "Смит"};
  for (size_t i = 0; i < surnames.size(); ++i) {
    EXPECT_EQ(january[i].at("SURNAME"), surnames[i]);
    EXPECT_EQ(december[i].at("SURNAME"), surnames[i]);
  }
  const Record& ivanov = january[0];
  EXPECT_EQ(ivanov.at("INN"), "770512345678");
  EXPECT_EQ(ivanov.at("REZIDENT"), "T");
  EXPECT_EQ(ivanov.at("MAN"), "T");
  EXPECT_EQ(ivanov.at("PATRON"), "Петрович");
  EXPECT_EQ(ivanov.at("KOD_DOC"), "21");
  EXPECT_EQ(ivanov.at("PASP"), "45 03 123456");
  EXPECT_EQ(ivanov.at("DAT_BORN"), "12.03.1975");
  EXPECT_EQ(ivanov.at("GRAJD"), "643");
  EXPECT_EQ(ivanov.at("FACE_PI"), "115093");
  EXPECT_EQ(ivanov.at("DOP_ADRS"), "115093, Москва, Люсиновская ул, 36, корп. 1, кв. 12");
  EXPECT_EQ(ivanov.at("TOWN"), "МОСКВА Г");
  EXPECT_EQ(ivanov.at("DISTRICT"), "МОСКВА Г");
  EXPECT_EQ(ivanov.at("PUNKT"), "МОСКВА Г");
  EXPECT_EQ(ivanov.at("STREET"), "Люсиновская ул");
  EXPECT_EQ(ivanov.at("KOR"), "1");
  EXPECT_EQ(ivanov.at("L_MAIN"), "F");
  // The tax sums are blank in January; the same person's December record holds them.
  EXPECT_EQ(ivanov.at("DOX_MES_IS"), "");
  EXPECT_EQ(january[1].at("MAN"), "F");
  EXPECT_EQ(january[1].at("TOWN"), "САНКТ-ПЕТЕРБУРГ Г");
  EXPECT_EQ(january[3].at("REZIDENT"), "F");
  EXPECT_EQ(january[3].at("KOD_STATE"), "840");

  // Tax sums by rate, December only: 13 and 35 for Иванов, 30 for Смит.
  EXPECT_EQ(december[0].at("DOX_MES_IS"), "108500.00");
  EXPECT_EQ(december[0].at("DOX_MES_YD"), "14105.00");
  EXPECT_EQ(december[0].at("PRI_MES_IS"), "3250.00");
  EXPECT_EQ(december[0].at("PRI_MES_YD"), "1138.00");
  EXPECT_EQ(december[0].at("NAD_MES_IS"), "");
  EXPECT_EQ(december[3].at("DOX_MES_IS"), "120000.00");

  const std::vector<Record> transferred = Read("zper", 1);
  // Five records against four persons: transfers are not joined. Иванов's two statements keep a
  // record each, with STAVKA telling them apart.
  ASSERT_EQ(transferred.size(), 5u);
  EXPECT_EQ(transferred[0].at("SURNAME"), "Иванов");
  EXPECT_EQ(transferred[0].at("OKATO"), "45286580000");
  EXPECT_EQ(transferred[0].at("KBK"), "18210102021011000110");
  EXPECT_EQ(transferred[0].at("SUM_PER"), "14105.00");
  EXPECT_EQ(transferred[0].at("STAVKA"), "13");
  EXPECT_EQ(transferred[3].at("STAVKA"), "35");

  // One income record per entry in its month's table; deduction rights in January.
  const size_t per_month[] = {6, 2, 2, 1, 1, 3, 0, 0, 0, 0, 0, 1};
  for (int month = 1; month <= 12; ++month) {
    EXPECT_EQ(Read("zdox", month).size(), per_month[month - 1]) << month;
  }
  const std::vector<Record> march = Read("zdox", 3);
  EXPECT_EQ(march[1].at("SURNAME"), "Иванов");
  EXPECT_EQ(march[1].at("NAME"), "Иван");
  EXPECT_EQ(march[1].at("MES"), "03");
  EXPECT_EQ(march[1].at("KOD"), "2760");
  EXPECT_EQ(march[1].at("SUMMA"), "6000.00");
  EXPECT_EQ(march[1].at("KOD_SKID"), "503");
  EXPECT_EQ(march[1].at("SUM_SKID"), "4000.00");
  EXPECT_EQ(march[1].at("YES_DOX"), "T");
  // A deduction right has no month of its own, so MES is blank. YES_DOX "F" separates it from
  // income, and its amount stands in SUMMA.
  const Record deduction = Read("zdox", 1)[1];
  EXPECT_EQ(deduction.at("SURNAME"), "Иванов");
  EXPECT_EQ(deduction.at("KOD"), "103");
  EXPECT_EQ(deduction.at("SUMMA"), "1200.00");
  EXPECT_EQ(deduction.at("MES"), "");
  EXPECT_EQ(deduction.at("YES_DOX"), "F");

  // Months 02 to 11 of the person table and 02 to 12 of the transferred-tax table are copies.
  for (int month = 2; month <= 12; ++month) {
    // December is left out of this comparison because its person table also carries the tax sums
    // and so differs from January's.
    if (month <= 11) {
      EXPECT_EQ(ReadFile(Table("zspi", month)), ReadFile(Table("zspi", 1)));
    }
    EXPECT_EQ(ReadFile(Table("zper", month)), ReadFile(Table("zper", 1)));
  }
  // Two person tables have an index here, January's and December's, each under a name of its own.
  ExpectIndexConsistent("zspi", 1, "spis_fio.ntx");
  ExpectIndexConsistent("zspi", 12, "spis_fio12.ntx");
}

// Reads the December table with a library that shares no code with the program, so a mistake made
// alike in writing and in ReadTable would still show.
TEST_F(ImportXmlTest, AnIndependentReaderReadsTheTables) {
  std::string output;
  if (RunShell("/usr/bin/python3 -c 'import dbfread' 2>&1", output) != 0) {
    GTEST_SKIP() << "python3-dbfread is not installed";
  }
  RunMode(testing::Mode("IMPORTXML"), archive_,
          fs::path(TELMO_SOURCE_DIR) / "samples/input/ndfl_statements.xml");
  const std::string script =
      "import sys, dbfread\n"
      "for r in dbfread.DBF(sys.argv[1], encoding='cp866'):\n"
      "    print(r['SURNAME'], r['TOWN'], r['DAT_BORN'], r['REZIDENT'], r['DOX_MES_IS'])\n";
  // The shell gets the script in double quotes, so the script may contain single quotes but no
  // double quotes, dollar signs or backquotes.
  ASSERT_EQ(RunShell("PYTHONIOENCODING=utf-8 /usr/bin/python3 -c \"" + script + "\" '" +
                         Table("zspi", 12).string() + "'",
                     output),
            0)
      << output;
  // The reader decodes dates, logical values and numbers by field type, hence 1975-03-12, True and
  // 108500.0. Смит has no TOWN, so print's separators before and after the empty value leave two
  // blanks.
  EXPECT_EQ(output,
            "Иванов МОСКВА Г 1975-03-12 True 108500.0\n"
            "Петрова САНКТ-ПЕТЕРБУРГ Г 1982-11-05 True 81900.0\n"
            "Кузнецов ЛЮБЕРЦЫ Г 1968-06-30 True 129000.0\n"
            "Смит  1979-08-17 False 120000.0\n");
}

// Two spellings of one person's names, each as ready XML elements, so that a case can also leave
// an element out.
struct JoinCase {
  const char* name;
  std::string first_names;   // the name elements of the first statement
  std::string second_names;  // and of the second
};

// The test framework finds this function through the namespace of its argument, so it has to stay
// in the same namespace as JoinCase. Failures then show the short name instead of the object's
// bytes.
void PrintTo(const JoinCase& c, std::ostream* os) {
  *os << c.name;
}

// The name elements of a statement (UTF-8); no patronymic when `patron` is empty.
std::string NameElements(const std::string& surname, const std::string& name,
                         const std::string& patron) {
  // For an empty `patron` the element is missing altogether, which is not the same input as an
  // element without text.
  return "<Фамилия>" + surname + "</Фамилия><Имя>" + name + "</Имя>" +
         (patron.empty() ? "" : "<Отчество>" + patron + "</Отчество>");
}

class ImportXmlJoinTest : public ImportXmlTest, public ::testing::WithParamInterface<JoinCase> {};

// The statements differ in what they bring: the first has the ИННФЛ, house 1 and a sum at the rate
// of 13, the second has house 2, a sum at 35 and no ИННФЛ. The joined record therefore shows where
// each field came from.
TEST_P(ImportXmlJoinTest, FindsThePersonAgainByName) {
  const JoinCase& c = GetParam();
  const std::string first = "<ИнфЧаст><ФизЛицо>" + c.first_names +
                            "<ИННФЛ>770512345678</ИННФЛ><АдрМЖ><Дом>1</Дом></АдрМЖ></ФизЛицо>"
                            "<Ставка>13</Ставка><НИОблСумм>100</НИОблСумм></ИнфЧаст>";
  const std::string second = "<ИнфЧаст><ФизЛицо>" + c.second_names +
                             "<АдрМЖ><Дом>2</Дом></АдрМЖ></ФизЛицо>"
                             "<Ставка>35</Ставка><НИОблСумм>7</НИОблСумм></ИнфЧаст>";
  EXPECT_EQ(testing::FirstLines(Run(first + "\r\n" + second + "\r\n")),
            std::vector<std::string>{"Добавлено 2 строк"});

  // One record per table: fields of the second statement overwrite, missing ones are kept.
  for (const int month : {1, 12}) {
    const std::vector<Record> records = Read("zspi", month);
    ASSERT_EQ(records.size(), 1u) << month;
    EXPECT_EQ(records[0].at("INN"), "770512345678");
    EXPECT_EQ(records[0].at("HOUSE"), "2");
  }
  // The second statement's rate fills other fields, so the 100.00 of the first must survive beside
  // the 7.00.
  EXPECT_EQ(Read("zspi", 12)[0].at("DOX_MES_IS"), "100.00");
  EXPECT_EQ(Read("zspi", 12)[0].at("PRI_MES_IS"), "7.00");
  // Joining applies to persons; the transfers of both statements remain as two records.
  EXPECT_EQ(Read("zper", 1).size(), 2u);
  ExpectIndexConsistent("zspi", 1, "spis_fio.ntx");
  ExpectIndexConsistent("zspi", 12, "spis_fio12.ntx");
}

// The first four cases repeat the same spelling, where width, blanks or a missing patronymic could
// still spoil the search. The last three change the spelling between the statements. Names become
// part of the test names, so they must be unique and consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Names, ImportXmlJoinTest,
    ::testing::Values(
        JoinCase{"WrittenInMixedCase", NameElements("Иванов", "Иван", "Петрович"),
                 NameElements("Иванов", "Иван", "Петрович")},
        JoinCase{"LongerThanStoredWidths",
                 NameElements("Константинопольская-Кузнецова", "Иван", "Константиновна-Оглы-Заде"),
                 NameElements("Константинопольская-Кузнецова", "Иван", "Константиновна-Оглы-Заде")},
        JoinCase{"BlanksAroundValues", NameElements(" Иванов ", "Иван", " Петрович "),
                 NameElements(" Иванов ", "Иван", " Петрович ")},
        JoinCase{"WithoutPatronymic", NameElements("Иванов", "Иван", ""),
                 NameElements("Иванов", "Иван", "")},
        JoinCase{"UpperCaseThenMixedCase", NameElements("ИВАНОВ", "ИВАН", "ИВАНОВИЧ"),
                 NameElements("Иванов", "Иван", "Иванович")},
        JoinCase{"BlanksAddedLater", NameElements("Иванов", "Иван", "Иванович"),
                 NameElements(" Иванов ", "Иван", "\tИванович ")},
        JoinCase{"UpperCaseThenLongerAndSpaced",
                 NameElements("КОНСТАНТИНОПОЛЬСКАЯ-КУЗНЕЦОВА", "ИВАН", ""),
                 NameElements(" Константинопольская-Кузнецова", "Иван ", "")}),
    [](const ::testing::TestParamInfo<JoinCase>& info) { return info.param.name; });

// Statements of one person whose names are written in other letter cases, in the order given.
struct LetterCaseCase {
  // Family and order of spellings, such as "Cyrillic_UM": upper case first, then mixed.
  std::string name;
  std::vector<std::array<std::string, 3>> spellings;  // surname, name, patronymic per statement
};

void PrintTo(const LetterCaseCase& c, std::ostream* os) {
  *os << c.name;
}

// Every order of two and of three statements, for Cyrillic names, names with Ё and Latin names.
std::vector<LetterCaseCase> LetterCaseCases() {
  // The position in `spellings` has a meaning: 0 is mixed case, 1 upper case and 2 lower case with
  // blanks. The letters of "MUL" below follow the same order.
  struct Family {
    const char* name;
    std::vector<std::array<std::string, 3>> spellings;  // mixed, upper and lower with blanks
  };
  // Ё and ё lie outside the unbroken range of the other Russian letters in 1251, so changing case
  // by a fixed offset fails for them; this family covers that.
  const std::vector<Family> families = {
      {"Cyrillic",
       {{"Иванов", "Иван", "Иванович"},
        {"ИВАНОВ", "ИВАН", "ИВАНОВИЧ"},
        {" иванов ", "иван", " иванович "}}},
      {"Yo", {{"Королёв", "Пётр", ""}, {"КОРОЛЁВ", "ПЁТР", ""}, {" королёв ", " пётр", ""}}},
      {"Latin", {{"Smith", "John", ""}, {"SMITH", "JOHN", ""}, {" smith ", "john ", ""}}},
  };
  std::vector<LetterCaseCase> cases;
  for (const Family& family : families) {
    // next_permutation stops after the last order in sequence, so it visits all six only when it
    // starts from the sorted one.
    std::vector<int> order = {0, 1, 2};
    do {
      // Six orders with two lengths give 12 cases per family and 36 in all.
      for (const size_t count : {2u, 3u}) {
        // Two statements: the first two of each order of three, each pair in each order once.
        LetterCaseCase c{family.name, {}};
        for (size_t i = 0; i < count; ++i) {
          // Picks the letter of the spelling by index. Order {1, 0, 2} gives "_U_M" for two
          // statements and "_U_M_L" for three, so the names stay unique.
          c.name += std::string("_") + "MUL"[order[i]];
          c.spellings.push_back(family.spellings[static_cast<size_t>(order[i])]);
        }
        cases.push_back(std::move(c));
      }
    } while (std::next_permutation(order.begin(), order.end()));
  }
  return cases;
}

// Takes the post-box helpers from ImportXmlTest and the spellings from the parameter, so each case
// runs in its own archive.
class ImportXmlLetterCaseTest : public ImportXmlTest,
                                public ::testing::WithParamInterface<LetterCaseCase> {};

// However the names are written and in whichever order, the statements must end up in one person
// record that has collected the tax of each.
TEST_P(ImportXmlLetterCaseTest, OnePersonWhateverTheLetterCaseOfItsNames) {
  const LetterCaseCase& c = GetParam();
  // Each statement's tax at its own rate, so the December record shows which statements arrived.
  struct RateSum {
    const char* rate;
    const char* sum;
    const char* field;
  };
  // Three rates for at most three statements, each with a field of its own. A longer list of
  // spellings would need more entries, since statement i takes kRates[i].
  constexpr RateSum kRates[] = {
      {"13", "100", "DOX_MES_IS"}, {"35", "7", "PRI_MES_IS"}, {"9", "20", "NAD_MES_IS"}};
  std::string text;
  for (size_t i = 0; i < c.spellings.size(); ++i) {
    const auto& [surname, name, patron] = c.spellings[i];
    // The house number is the statement's position plus one, so the record tells which statement
    // wrote it last.
    text += "<ИнфЧаст><ФизЛицо>" + NameElements(surname, name, patron) + "<АдрМЖ><Дом>" +
            std::to_string(i + 1) + "</Дом></АдрМЖ></ФизЛицо><Ставка>" + kRates[i].rate +
            "</Ставка><НИОблСумм>" + kRates[i].sum + "</НИОблСумм></ИнфЧаст>\r\n";
  }
  Run(text);

  // The record takes the names as the last statement writes them.
  const auto& [surname, name, patron] = c.spellings.back();
  // Month 5 stands for the copied tables between January and December.
  for (const int month : {1, 5, 12}) {
    const std::vector<Record> records = Read("zspi", month);
    ASSERT_EQ(records.size(), 1u) << "month " << month;
    // Trailing blanks alone are cut from the expected value: " иванов " is compared as " иванов".
    // A leading blank stays in the stored name, even though it does not count when the person is
    // searched for.
    EXPECT_EQ(records[0].at("SURNAME"), surname.substr(0, surname.find_last_not_of(' ') + 1));
    EXPECT_EQ(records[0].at("NAME"), name.substr(0, name.find_last_not_of(' ') + 1));
    // The house number of the last statement, 2 or 3.
    EXPECT_EQ(records[0].at("HOUSE"), std::to_string(c.spellings.size()));
  }
  const Record december = Read("zspi", 12)[0];
  // With two statements the third field must be blank. A missing sum points to a statement that
  // was lost or went to another record.
  for (size_t i = 0; i < std::size(kRates); ++i) {
    EXPECT_EQ(december.at(kRates[i].field),
              i < c.spellings.size() ? std::string(kRates[i].sum) + ".00" : "")
        << kRates[i].field;
  }
  ExpectIndexConsistent("zspi", 1, "spis_fio.ntx");
  ExpectIndexConsistent("zspi", 12, "spis_fio12.ntx");
}

// Each generated case becomes a test of its own, so a failing order is named directly, for
// instance by the ending "Yo_L_M_U".
INSTANTIATE_TEST_SUITE_P(Orders, ImportXmlLetterCaseTest, ::testing::ValuesIn(LetterCaseCases()),
                         [](const ::testing::TestParamInfo<LetterCaseCase>& info) {
                           return info.param.name;
                         });

TEST_F(ImportXmlTest, IncomeEntriesGoToTheTableOfTheirMonth) {
  // Codes 2000 to 2003 have a valid month and are stored. Codes 9001 to 9005 have a month of one
  // digit, one out of range, none at all or letters, and must leave no record. The entry for month
  // 12 has no closing tag and is dropped too. The rights 103 and 104 need no month.
  const std::string entries =
      "<ДохВыч><НомМес>02</НомМес><КодДоход>2000</КодДоход><СумДоход>100.5</СумДоход>"
      "<КодВычет>503</КодВычет><СумВычет>4000</СумВычет></ДохВыч>"
      "<ДохВыч><НомМес>02</НомМес><КодДоход>2001</КодДоход><СумДоход>1</СумДоход></ДохВыч>"
      "<ПравоВыч><КодВыч>103</КодВыч><СумВычет>400</СумВычет></ПравоВыч>"
      "<ДохВыч><НомМес>11</НомМес><КодДоход>2002</КодДоход><СумДоход>2</СумДоход></ДохВыч>"
      "<ДохВыч><НомМес>02</НомМес><КодДоход>2003</КодДоход><СумДоход>3</СумДоход></ДохВыч>"
      "<ДохВыч><НомМес>3</НомМес><КодДоход>9001</КодДоход></ДохВыч>"
      "<ДохВыч><НомМес>13</НомМес><КодДоход>9002</КодДоход></ДохВыч>"
      "<ДохВыч><НомМес>00</НомМес><КодДоход>9003</КодДоход></ДохВыч>"
      "<ДохВыч><КодДоход>9004</КодДоход></ДохВыч>"
      "<ДохВыч><НомМес>ab</НомМес><КодДоход>9005</КодДоход></ДохВыч>"
      "<ПравоВыч><КодВыч>104</КодВыч><СумВычет>oops</СумВычет></ПравоВыч>"
      "<ДохВыч><НомМес>12</НомМес><КодДоход>2004</КодДоход>";  // never closed
  Run(Statement("Петров", "<Отчество>Ильич</Отчество>", entries) + "\r\n");

  const std::vector<Record> february = Read("zdox", 2);
  // The November entry and the right between them do not disturb the order: 2000, 2001 and 2003
  // follow each other as in the file.
  ASSERT_EQ(february.size(), 3u);
  EXPECT_EQ(february[0].at("KOD"), "2000");
  // Sums are stored with two decimals, so 100.5 reads back as 100.50.
  EXPECT_EQ(february[0].at("SUMMA"), "100.50");
  EXPECT_EQ(february[0].at("KOD_SKID"), "503");
  EXPECT_EQ(february[0].at("SUM_SKID"), "4000.00");
  EXPECT_EQ(february[0].at("MES"), "02");
  // Income records repeat the person's names, as they are kept apart from the person table.
  EXPECT_EQ(february[0].at("PATRON"), "Ильич");
  EXPECT_EQ(february[1].at("KOD"), "2001");
  EXPECT_EQ(february[2].at("KOD"), "2003");
  EXPECT_EQ(february[2].at("SURNAME"), "Петров");

  const std::vector<Record> november = Read("zdox", 11);
  ASSERT_EQ(november.size(), 1u);
  EXPECT_EQ(november[0].at("KOD"), "2002");

  const std::vector<Record> january = Read("zdox", 1);
  // January itself has no income in this statement; its two records are the deduction rights.
  ASSERT_EQ(january.size(), 2u);
  EXPECT_EQ(january[0].at("KOD"), "103");
  EXPECT_EQ(january[0].at("SUMMA"), "400.00");
  EXPECT_EQ(january[0].at("YES_DOX"), "F");
  EXPECT_EQ(january[0].at("SURNAME"), "Петров");
  EXPECT_EQ(january[1].at("KOD"), "104");
  // An amount that is no number becomes zero, and the record is kept. A bad month, by contrast,
  // drops the entry.
  EXPECT_EQ(january[1].at("SUMMA"), "0.00");

  // The month "3" is not read as "03", and the entry left open does not reach December.
  for (const int month : {3, 12}) EXPECT_TRUE(Read("zdox", month).empty()) << month;
}

// Rights 311 and 312 lie inside income entries and must not give records, whereas 103, between the
// two entries, must. The search for rights therefore has to pass over a whole income entry at a
// time.
TEST_F(ImportXmlTest, DeductionRightInsideAnIncomeEntryIsNoEntryOfItsOwn) {
  Run(Statement("Петров", "",
                "<ДохВыч><НомМес>01</НомМес><КодДоход>2000</КодДоход>"
                "<ПравоВыч><КодВыч>311</КодВыч><СумВычет>5</СумВычет></ПравоВыч></ДохВыч>"
                "<ПравоВыч><КодВыч>103</КодВыч><СумВычет>400</СумВычет></ПравоВыч>"
                "<ДохВыч><НомМес>02</НомМес><КодДоход>2001</КодДоход>"
                "<ПравоВыч><КодВыч>312</КодВыч></ПравоВыч></ДохВыч>"));
  // The records keep the order of the text: income 2000 first, then the right 103.
  const std::vector<Record> january = Read("zdox", 1);
  ASSERT_EQ(january.size(), 2u);
  EXPECT_EQ(january[0].at("KOD"), "2000");
  EXPECT_EQ(january[0].at("YES_DOX"), "T");
  EXPECT_EQ(january[1].at("KOD"), "103");
  EXPECT_EQ(january[1].at("YES_DOX"), "F");
  ASSERT_EQ(Read("zdox", 2).size(), 1u);
  // The right 312 is inside the February entry; had it been taken as a right, it would have
  // appeared in January as a third record.
  EXPECT_EQ(Read("zdox", 2)[0].at("KOD"), "2001");
}

TEST_F(ImportXmlTest, StatementWithoutEntriesLeavesABlankIncomeRecord) {
  // A statement was found but has no entry, and January gets one empty record. YES_DOX is blank
  // there, neither "T" nor "F", which tells it from income and from a right.
  Run(Statement("Петров", "", "<Ставка>13</Ставка>"));
  const std::vector<Record> january = Read("zdox", 1);
  ASSERT_EQ(january.size(), 1u);
  EXPECT_EQ(january[0].at("SURNAME"), "");
  EXPECT_EQ(january[0].at("YES_DOX"), "");
}

TEST_F(ImportXmlTest, FileWithoutStatementsLeavesBlankRecordsAndCopies) {
  // The first text is an empty file. The second has a surname and a closing tag but no opening
  // tag, so nothing in it counts as a statement.
  for (const std::string& text :
       {std::string(),
        std::string("<?xml version=\"1.0\"?>\r\n<Файл><Фамилия>Соколова</Фамилия>\r\n"
                    "</ИнфЧаст></Файл>\r\n")}) {
    EXPECT_EQ(Run(text), std::vector<std::string>{"Добавлено 0 строк"});
    for (int month = 1; month <= 12; ++month) {
      const std::vector<Record> persons = Read("zspi", month);
      // One empty record stands in the person and transferred-tax tables of all twelve months,
      // since the copies are made in this case too.
      ASSERT_EQ(persons.size(), 1u) << month;
      EXPECT_EQ(persons[0].at("SURNAME"), "");
      EXPECT_EQ(Read("zper", month).size(), 1u) << month;
    }
    // Unlike a statement without entries, a file without statements leaves the January income
    // table with no record at all.
    EXPECT_TRUE(Read("zdox", 1).empty());
  }
}

TEST_F(ImportXmlTest, LfOnlyFileIsRead) {
  // The closing and opening tags stand on lines that end in LF alone. Were CR LF required, the
  // whole file would be one line.
  const std::string text = "<?xml version=\"1.0\"?>\n<Файл>\n" +
                           Statement("Петров", "", "<ДохВыч><НомМес>04</НомМес></ДохВыч>") + "\n" +
                           Statement("Сидоров", "", "") + "\n</Файл>\n";
  EXPECT_EQ(Run(text), std::vector<std::string>{"Добавлено 2 строк"});
  const std::vector<Record> persons = Read("zspi", 1);
  ASSERT_EQ(persons.size(), 2u);
  EXPECT_EQ(persons[0].at("SURNAME"), "Петров");
  EXPECT_EQ(persons[1].at("SURNAME"), "Сидоров");
  // The entry has a month and nothing else, which is enough for a record.
  EXPECT_EQ(Read("zdox", 4).size(), 1u);
}

TEST_F(ImportXmlTest, TextOutsideStatementsIsNotPartOfThem) {
  // Names in the header, between statements and after the last one belong to no statement; a
  // statement without "<ФизЛицо>" is read from its own start.
  const std::string junk = "<ФизЛицо><Фамилия>Чужой</Фамилия><ИННФЛ>999</ИННФЛ></ФизЛицо>";
  // The foreign person stands before, between and after the statements, each time as a complete
  // "<ФизЛицо>". A search for that element beyond the statement's bounds would find it and store
  // Чужой or 999.
  const std::string text = junk + "\r\n" + junk +
                           "<ИнфЧаст><Фамилия>Петров</Фамилия><Статус>2</Статус></ИнфЧаст>" + junk +
                           "<ИнфЧаст><Фамилия>Сидоров</Фамилия></ИнфЧаст>\r\n" + junk + "\r\n";
  // The junk between the statements is told on the closing message's second line.
  EXPECT_EQ(testing::FirstLines(Run(text)), std::vector<std::string>{"Добавлено 2 строк"});
  const std::vector<Record> persons = Read("zspi", 1);
  ASSERT_EQ(persons.size(), 2u);
  EXPECT_EQ(persons[0].at("SURNAME"), "Петров");
  // The statement has no ИННФЛ, so the field must stay blank rather than take the 999 that lies
  // around it.
  EXPECT_EQ(persons[0].at("INN"), "");
  // Status 2 makes the person a non-resident.
  EXPECT_EQ(persons[0].at("REZIDENT"), "F");
  EXPECT_EQ(persons[1].at("SURNAME"), "Сидоров");
}

TEST_F(ImportXmlTest, StatementOverManyLinesIsJoined) {
  // Lines are joined without a separator, so an element broken over lines is whole again.
  const std::string text =
      "<Файл>\r\n<Инф\r\nЧаст>\r\n<ФизЛицо>\r\n<Фами\r\nлия>Петр\r\nов</Фамилия>\r\n"
      "<ИННФЛ>7705\r\n12345678</ИННФЛ>\r\n\r\n\r\n</ФизЛицо>\r\n</ИнфЧ\r\nаст>\r\n</Файл>\r\n";
  // Both tags of the statement, a tag name, the surname and the ИННФЛ are broken over lines, and
  // there are empty lines as well. Joining with a blank would lose the tags and split the values.
  EXPECT_EQ(Run(text), std::vector<std::string>{"Добавлено 1 строк"});
  const std::vector<Record> persons = Read("zspi", 1);
  ASSERT_EQ(persons.size(), 1u);
  EXPECT_EQ(persons[0].at("SURNAME"), "Петров");
  EXPECT_EQ(persons[0].at("INN"), "770512345678");
}

// Damaged input must not cost the statements around the damage. Each case lists the surnames
// expected in record order; an empty one means that a record was written without a name.
TEST_F(ImportXmlTest, MalformedInputKeepsWhatIsWritten) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> surnames;
  };
  // Two mebibytes, long enough to exceed a line buffer of ordinary size.
  const std::string long_junk(1 << 21, 'x');
  // In the nested case the outer opening tag has no closing tag of its own; the block ends at the
  // first one, and Петров is still found in it. In the case of cut-off elements the second surname
  // is not closed, so the statement counts but its SURNAME stays blank. In the last case "Петров"
  // is 6 letters and 14 of the x fit after it, as the field is 20 wide.
  const std::vector<Case> cases = {
      {"ClosingTagFirst",
       "</ИнфЧаст>" + Statement("Петров", "", "") + "\r\n</ИнфЧаст>\r\n",
       {"Петров"}},
      {"LastStatementCutOff",
       Statement("Петров", "", "") + "\r\n<ИнфЧаст><ФизЛицо><Фамилия>Сидоров</Фамилия>\r\n",
       {"Петров"}},
      {"NestedStatements",
       "<ИнфЧаст>" + Statement("Петров", "", "") + "\r\n" + Statement("Сидоров", "", "") + "\r\n",
       {"Петров", "Сидоров"}},
      {"ElementsCutOff",
       "<ИнфЧаст><ФизЛицо><Фамилия>Петров</Фамилия><ИННФЛ>123</ИнфЧаст>\r\n"
       "<ИнфЧаст><Фамилия></ИнфЧаст>\r\n",
       {"Петров", ""}},
      {"VeryLongLines",
       long_junk + "\r\n" + Statement("Петров" + long_junk, "", "") + long_junk + "\r\n" +
           Statement("Сидоров", "", "") + "\r\n",
       {"Петров" + std::string(14, 'x'), "Сидоров"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run(c.text);
    const std::vector<Record> persons = Read("zspi", 1);
    // Stops here on a wrong number, because the loop below uses one index for both lists. All
    // cases share the archive, so the number also shows that the records of the case before are
    // gone.
    ASSERT_EQ(persons.size(), c.surnames.size());
    for (size_t i = 0; i < persons.size(); ++i) EXPECT_EQ(persons[i].at("SURNAME"), c.surnames[i]);
  }
}

TEST_F(ImportXmlTest, BinaryFileEndsNormally) {
  // A fixed seed makes the same noise each time, so a failure can be repeated.
  std::mt19937 random(11);
  std::string binary;
  for (int i = 0; i < 300000; ++i) {
    const char c = static_cast<char>(random() % 256);
    // Byte 26 is Ctrl-Z, the old end-of-file mark; left in the noise, it could hide the statement
    // that is inserted in the middle.
    binary += c == 26 ? ' ' : c;
  }
  // A statement in the middle of the noise is still found.
  binary.insert(binary.size() / 2, In1251("\r\n" + Statement("Петров", "", "") + "\r\n"));
  const std::vector<std::string> messages = RunBytes(binary);
  // Noise may form further statements, so neither the count in the message nor the number of
  // records is known beforehand.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("Добавлено ", 0), 0u);
  bool found = false;
  // Looks through all records, since the position of Петров is not fixed for the same reason.
  for (const Record& person : Read("zspi", 1)) found |= person.at("SURNAME") == "Петров";
  EXPECT_TRUE(found);
}

// Of the twelve tables that cannot be created the first is named, once, and the run ends: no
// message, and the tables of the run before stay.
TEST_F(ImportXmlTest, CreationFailureIsNamedOnceAndNothingIsWritten) {
  // Leaves a complete set of tables from an earlier run, against which the failed run is judged.
  Run(Statement("Петров", "", ""));
  ASSERT_EQ(Read("zspi", 1).size(), 1u);
  // The structure file of the transferred-tax tables alone is removed. The person tables could
  // still be created, so the test notices a run that replaces those before the failure comes up.
  fs::remove(archive_.File("main/Fper____.str"));
  const fs::path input = archive_.dir() / "input.xml";
  WriteFile(input, In1251(Statement("Сидоров", "", "")));
  std::vector<std::string> shown;
  const std::string error =
      testing::RunModeError(testing::Mode("IMPORTXML"), archive_, input, &shown);
  // zper0501 is the first of the twelve names that need the missing file; the tail of the message
  // is a path and is not compared.
  EXPECT_EQ(error.rfind("Не могу создать таблицу zper0501.dbf! Нет файла структуры ", 0), 0u)
      << error;
  EXPECT_EQ(error.find("zper0502"), std::string::npos) << error;
  EXPECT_EQ(shown, std::vector<std::string>{});
  ASSERT_EQ(Read("zspi", 1).size(), 1u);
  EXPECT_EQ(Read("zspi", 1)[0].at("SURNAME"), "Петров");
  // The copies of the earlier run are still there too, not just the January table.
  EXPECT_EQ(Read("zspi", 6).size(), 1u);
}

// The mappers on their own, on a December person table and the transferred-tax table.
class StatementMapperTest : public ::testing::Test {
 protected:
  // The initialisers build on one another: the run needs the view and the program, and the tables
  // need the run's workspace and the folder.
  StatementMapperTest()
      : program_(LoadProgram(archive_.dir())),
        run_(view_, program_),
        folder_(PathTo1251(archive_.dir()) + "\\Post_box\\"),
        tables_(run_.workspace(), folder_) {
    // The order matters: first the folder, then the tables in it, and last their activation, which
    // needs existing files. EXPECT_ is used because the ASSERT_ macros return from the function,
    // which a constructor does not allow.
    run_.workspace().CreateFolder(folder_);
    EXPECT_NO_THROW(run_.CreateTable(folder_, "zspi0512", "Fspi____.str", "spi"));
    EXPECT_NO_THROW(run_.CreateTable(folder_, "zper0501", "Fper____.str", "per"));
    tables_.december_persons.Activate(folder_, "ZSPI0512.DBF");
    tables_.transferred_tax.Activate(folder_, "ZPER0501.DBF");
  }

  // Reads the table's current record. Right after PutStatementPerson that is the record just
  // written, so the tests need no search.
  std::string Field(dbf::Table& table, const char* field) {
    return Utf8From1251(table.GetText(field));
  }

  // Members are initialised in the order of these declarations, whatever the constructor lists.
  // The archive has to come first, and `run_` and `folder_` before `tables_`. The reverse order on
  // destruction closes the tables before the archive goes away.
  TempArchive archive_;
  Program program_;
  FakeView view_;
  telmo::Run run_;
  std::string folder_;
  XmlTables tables_;
  // Passed by reference to the mapper, which adds to it, so it sums up over all calls of a test.
  int64_t added_ = 0;
};

// Each rate has a pair of fields, one for the tax charged and one for the tax withheld; 13 and 30
// share a pair. All six fields are read every time, so a sum in the wrong place fails as surely as
// a missing one.
TEST_F(StatementMapperTest, TaxSumsGoToTheFieldsOfTheRate) {
  struct Case {
    const char* rate;
    const char* charged_field;  // nullptr: no sums written
    const char* withheld_field;
  };
  // The last three cases write no sums: a rate without fields, a rate followed by a percent sign
  // and no rate element.
  const Case cases[] = {
      {"<Ставка>9</Ставка>", "NAD_MES_IS", "NAD_MES_YD"},
      {"<Ставка>13</Ставка>", "DOX_MES_IS", "DOX_MES_YD"},
      {"<Ставка>30</Ставка>", "DOX_MES_IS", "DOX_MES_YD"},
      {"<Ставка>35</Ставка>", "PRI_MES_IS", "PRI_MES_YD"},
      {"<Ставка>18</Ставка>", nullptr, nullptr},
      {"<Ставка>13%</Ставка>", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  const char* sums[] = {"NAD_MES_IS", "NAD_MES_YD", "DOX_MES_IS",
                        "DOX_MES_YD", "PRI_MES_IS", "PRI_MES_YD"};
  int surname = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    // A surname of its own for each case. With the same name the mapper would find the earlier
    // person, and the sums of several rates would gather in one record.
    const std::string name = "Лицо" + std::to_string(++surname);
    // The rate stands outside "<ФизЛицо>" as in a real statement, and the whole block is turned
    // into 1251 at once.
    const std::string block = Cp1251("<ФизЛицо><Фамилия>" + name + "</Фамилия></ФизЛицо>" + c.rate +
                                     "<НИОблСумм>1000.5</НИОблСумм>" +
                                     "<НУОблСумм>130.07</НУОблСумм><СумПерНал>130</СумПерНал>");
    PutStatementPerson(tables_, testing::MappedText(block), tables_.december_persons,
                       /*december=*/true, added_);
    dbf::Table& person = tables_.december_persons;
    EXPECT_EQ(Field(person, "SURNAME"), name);
    for (const char* field : sums) {
      const bool charged = c.charged_field && std::string(field) == c.charged_field;
      const bool withheld = c.withheld_field && std::string(field) == c.withheld_field;
      // For the rate 9, NAD_MES_IS is 1000.50 and NAD_MES_YD 130.07, while the other four fields
      // are blank. For 18 all six are.
      EXPECT_EQ(Field(person, field), charged ? "1000.50" : withheld ? "130.07" : "") << field;
    }
    EXPECT_EQ(Field(tables_.transferred_tax, "SURNAME"), name);
    // The transfer is recorded whatever the rate, even when no tax sums were written.
    EXPECT_EQ(Field(tables_.transferred_tax, "SUM_PER"), "130.00");
  }
  // One for each of the seven cases.
  EXPECT_EQ(tables_.transferred_tax.RecordCount(), 7);
  EXPECT_EQ(added_, 0);  // only the January call counts
}

// With `december` false the mapper fills the person but leaves out the tax sums and the
// transferred tax. The December table is used here as well, which shows that the flag decides this
// and not the table.
TEST_F(StatementMapperTest, JanuaryCallCountsAndWritesNoTaxRecord) {
  const std::string block = Cp1251(
      "<Фамилия>Петров</Фамилия><Ставка>13</Ставка><НИОблСумм>5</НИОблСумм>"
      "<АдрМЖ><КодРегион>78</КодРегион></АдрМЖ>");
  PutStatementPerson(tables_, testing::MappedText(block), tables_.december_persons,
                     /*december=*/false, added_);
  // A block without a surname does not raise the count, so the two calls together give 1.
  PutStatementPerson(tables_, testing::MappedText(Cp1251("<Имя>Безфамильный</Имя>")),
                     tables_.december_persons, false, added_);
  EXPECT_EQ(added_, 1);
  EXPECT_EQ(tables_.transferred_tax.RecordCount(), 0);
  // The second call may have left another record current, so the test goes back to Петров's, the
  // first.
  tables_.december_persons.GoTo(1);
  // The block has a sum of 5 at the rate of 13, yet the field is blank because this was not a
  // December call.
  EXPECT_EQ(Field(tables_.december_persons, "DOX_MES_IS"), "");
  // The town comes from the region code 78, as the address names no town. KOD_STATE and L_SVID
  // below are filled although the block has no element for them.
  EXPECT_EQ(Field(tables_.december_persons, "TOWN"), "САНКТ-ПЕТЕРБУРГ Г");
  EXPECT_EQ(Field(tables_.december_persons, "KOD_STATE"), "643");
  EXPECT_EQ(Field(tables_.december_persons, "L_SVID"), "F");
}

}  // namespace
}  // namespace telmo::testing
