// Mode IMPORTXML06 end to end: statement assembly, the five tables, the income-source file and
// the messages of a run.
#include "ndfl/xml06.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/import_run.h"
#include "files/folder_lock.h"
#include "run/settings.h"
#include "tests/support/process.h"
#include "tests/support/test_archive.h"
#include "text/codepage.h"
#include "files/paths.h"

namespace telmo {
namespace {

using testing::In1251;
using testing::ReadTable;
using testing::Record;
using testing::RunMode;
using testing::TempArchive;
namespace fs = std::filesystem;
using Messages = std::vector<std::string>;

// Default source part of a statement. Its "<ИстДох>" is closed, so the run takes the values into
// "IstDoh.ini"; tests that need another source, or an unclosed one, pass their own text instead.
const std::string kSource =
    "<ГодДох>2006</ГодДох><ИФНСНА>7701</ИФНСНА><ИстДох><ИННЮЛ>7701234567</ИННЮЛ>"
    "<КПП>770101001</КПП><НаимОрг>ООО Альфа</НаимОрг></ИстДох>";

// One statement whose recipient is `surname` and whose notice number is `notice`, so the records
// it leaves in HOM tell which statements a run processed and in what order.
std::string Statement(const std::string& surname, const std::string& notice,
                      const std::string& source = kSource) {
  // The text holds no line break, so a test decides the layout itself. It has one "<ДохВыч>" and
  // one "<Уведом>", which give one DOX and one HOM record per statement. "<НомСпр>" is 7 in all of
  // them, so the surname and the notice number are what tells two statements apart.
  return "<Справка><НомСпр>7</НомСпр>" + source + "<ПолучДох><ФИО><Фамилия>" + surname +
         "</Фамилия><Имя>Ян</Имя></ФИО></ПолучДох><СведДох><Ставка>13</Ставка>"
         "<ДохВыч><НомМес>01</НомМес><КодДоход>2000</КодДоход><СумДоход>100.00</СумДоход>"
         "</ДохВыч><Уведом><НомерУвед>" +
         notice + "</НомерУвед></Уведом></СведДох></Справка>";
}

// The statement with a line break after every closing tag.
std::string OverLines(const std::string& text) {
  // Works on UTF-8 bytes, which is sound because '<' and '>' do not occur inside a multi-byte
  // letter.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    // A break goes in where '>' is directly followed by '<', so a value such as a surname stays on
    // one line with its tags. The last '>' of the text gets no break, which the case without a
    // final CR LF relies on.
    if (text[i] == '>' && i + 1 < text.size() && text[i + 1] == '<') out += "\r\n";
  }
  return out;
}

// Cuts at the last closing tag, so whatever follows that tag goes too. A text without the tag
// comes back whole, as substr then runs to the end.
std::string WithoutClose(std::string statement) {
  return statement.substr(0, statement.rfind("</Справка>"));
}

// The closing message does not inflect its noun: a count of 1 also reads "1 строк".
std::string Added(int count) {
  return "Добавлено " + std::to_string(count) + " строк";
}

// One scratch archive, a run on an input written into it, and what the run left there.
class Xml06Run {
 public:
  // Takes the bytes as they are, so noise that is no valid UTF-8 can be fed to the run. The input
  // lies in the archive's own folder, and the run leaves its results under "Tmp" of the same
  // archive.
  Messages ConvertBytes(const std::string& bytes) {
    const fs::path input = archive_.dir() / "input.xml";
    testing::WriteFile(input, bytes);
    return RunMode(testing::Mode("IMPORTXML06"), archive_, input);
  }
  Messages Convert(const std::string& utf8) { return ConvertBytes(In1251(utf8)); }
  std::vector<Record> Table(const std::string& name) {
    return ReadTable(archive_.File("Tmp/" + name));
  }
  // Numbers in the record order of HOM.DBF, which is the order the run processed the statements
  // in. A statement without a notice number shows as an empty string.
  std::vector<std::string> Notices() {
    std::vector<std::string> numbers;
    for (const Record& r : Table("HOM.DBF")) numbers.push_back(r.at("N_YVED"));
    return numbers;
  }
  // Opens the file as the last run left it, so call it after Convert.
  IniFile IncomeSource() { return IniFile(archive_.File("Tmp/IstDoh.ini")); }
  // telmo-dbf's verdict on an index of the output folder.
  bool IndexHoldsTheTable(const std::string& table, const std::string& index) {
    // The check runs in a separate program that is handed both paths; exit code 0 means the index
    // agrees with the table.
    return testing::RunBuiltProgram("telmo-dbf", {"check", archive_.File("Tmp/" + table).string(),
                                                  archive_.File("Tmp/" + index).string()})
               .exit_code == 0;
  }

 protected:
  // One archive per object: a test that loops over cases declares a new Xml06Run in the loop body,
  // and no table of one case can be seen by the next.
  TempArchive archive_;
};

// Joins the helpers to the fixture, so that TEST_F bodies call Convert and Table directly, while
// the plain TEST bodies above create Xml06Run objects themselves.
class ImportXml06Test : public ::testing::Test, public Xml06Run {};

// Feeds the same statements in different line layouts and reads back the notice numbers. They show
// both which statements were recognised and that their order was kept.
TEST(ImportXml06AssemblyTest, AssemblesStatementsFromAnyLineLayout) {
  const std::string a = Statement("Аистов", "A");
  const std::string b = Statement("Бобров", "B");
  const std::string c = Statement("Волков", "C");
  // The expected notices serve three checks: their values and order for HOM.DBF, and their number
  // for the message and for SPS.DBF.
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> notices;
  };
  // In the split-tag case substr drops the 16 UTF-8 bytes of "<Справка>", and the tag is put back
  // as "<Спр", CR LF, "авка>"; it is found if lines are joined without a separator. In the last
  // case the block opens at A and ends at B's closing tag, so it holds both notices; the first one
  // found counts, which gives A and then C.
  const std::vector<Case> cases = {
      {"one element per line",
       "<Файл>\r\n" + OverLines(a + b + c) + "\r\n</Файл>\r\n",
       {"A", "B", "C"}},
      {"several on one line",
       "<Файл>\r\n" + a + b + "\r\n" + c + "\r\n</Файл>\r\n",
       {"A", "B", "C"}},
      {"the whole file one line", a + b + c, {"A", "B", "C"}},
      {"LF line ends", "<Файл>\n" + a + "\n" + b + "\n", {"A", "B"}},
      {"closing tag on the last line without CR LF", "<Файл>\r\n" + OverLines(a), {"A"}},
      {"last statement without its closing tag",
       a + "\r\n" + b + "\r\n" + WithoutClose(c),
       {"A", "B"}},
      {"opening tag split between two pairs of lines",
       "<Файл>\r\n<Спр\r\nавка>" + a.substr(std::string("<Справка>").size()) + "\r\n" + b,
       {"A", "B"}},
      {"closing tag before any opening tag",
       "</Справка>\r\n" + a + "</Справка>\r\n" + b,
       {"A", "B"}},
      {"statement without a closing tag runs to the next one's",
       WithoutClose(a) + "\r\n" + b + "\r\n" + c,
       {"A", "C"}},
  };
  // Here c is the case and hides the statement text c above, which the inputs have already copied.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Xml06Run run;
    // Compares the first line of the message alone, because an input that leaves a statement open
    // gets a second line about it.
    EXPECT_EQ(testing::FirstLines(run.Convert(c.input)),
              Messages{Added(static_cast<int>(c.notices.size()))});
    EXPECT_EQ(run.Notices(), c.notices);
    // The surnames all differ, so there is one person record per recognised statement.
    EXPECT_EQ(run.Table("SPS.DBF").size(), c.notices.size());
  }
}

// Two statements spell one person's names differently. The tables kept per person must then hold
// one record, those kept per statement two, and the UNIC value must tie them together.
TEST(ImportXml06JoinTest, OnePersonWhateverCaseBlanksOrLengthOfItsNames) {
  // Like Statement, but the given name varies too. Each text ends with CR LF, so two of them can
  // simply be appended.
  const auto statement = [](const std::string& surname, const std::string& name,
                            const std::string& notice) {
    return "<Справка><НомСпр>7</НомСпр>" + kSource + "<ПолучДох><ФИО><Фамилия>" + surname +
           "</Фамилия><Имя>" + name +
           "</Имя></ФИО></ПолучДох><СведДох><Ставка>13</Ставка>"
           "<ДохВыч><НомМес>01</НомМес><КодДоход>2000</КодДоход></ДохВыч><Уведом><НомерУвед>" +
           notice + "</НомерУвед></Уведом></СведДох></Справка>\r\n";
  };
  struct Case {
    const char* name;
    std::string first_surname, first_name, second_surname, second_name;
  };
  // In the last case the names exceed the fields and also change case. A search for the full name
  // would not meet the shortened one in the table, so both sides have to be brought to the same
  // form before they are compared.
  const std::vector<Case> cases = {
      {"upper case, then mixed case", "ИВАНОВ", "ИВАН", "Иванов", "Иван"},
      {"blanks around the second", "Иванов", "Иван", " Иванов ", "\tИван "},
      {"blanks around the first", " Иванов ", "Иван", " Иванов ", "Иван"},
      {"longer than the stored widths", "Константинопольская-Преображенская", "Александра-Виктория",
       "КОНСТАНТИНОПОЛЬСКАЯ-ПРЕОБРАЖЕНСКАЯ", "александра-виктория"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Xml06Run run;
    // The count is of statements, not of persons: 2, although one person results.
    EXPECT_EQ(testing::FirstLines(run.Convert(statement(c.first_surname, c.first_name, "A") +
                                              statement(c.second_surname, c.second_name, "B"))),
              Messages{Added(2)});
    for (const char* table : {"SPS.DBF", "MSC.DBF", "ESP.DBF"}) {
      EXPECT_EQ(run.Table(table).size(), 1u) << table;
    }
    // The value the run gave to the single person; the income and notice records of both
    // statements must carry it.
    const std::string unic = run.Table("SPS.DBF")[0].at("UNIC");
    for (const char* table : {"DOX.DBF", "HOM.DBF"}) {
      const std::vector<Record> records = run.Table(table);
      ASSERT_EQ(records.size(), 2u) << table;
      for (const Record& r : records) EXPECT_EQ(r.at("UNIC"), unic) << table;
    }
    // Just the first entry names std::pair; the element type of the list is deduced from it, and
    // the bare braces below are converted to that type. A new entry must therefore not be put in
    // front without its type.
    for (const auto& [table, index] : {std::pair{"SPS.DBF", "spis_fio.ntx"},
                                       {"MSC.DBF", "msc_fio.ntx"},
                                       {"ESP.DBF", "Esp_unic.ntx"}}) {
      EXPECT_TRUE(run.IndexHoldsTheTable(table, index)) << index;
    }
  }
}

// The sample holds five statements of four persons, Иванов having two, so the message says 5 while
// SPS.DBF has 4 records, in the order in which the persons first appear.
TEST_F(ImportXml06Test, SampleFileFillsTheFiveTables) {
  // The file name has Cyrillic letters, hence the conversion from UTF-8 to a path.
  const fs::path sample = fs::path(TELMO_SOURCE_DIR) / "samples/input" /
                          PathFromUtf8("ДОХОД_2НДФЛ_7701_7701234567_2006.xml");
  EXPECT_EQ(RunMode(testing::Mode("IMPORTXML06"), archive_, sample), Messages{Added(5)});

  const std::vector<Record> sps = Table("SPS.DBF");
  ASSERT_EQ(sps.size(), 4u);
  const Record& ivanov = sps[0];
  EXPECT_EQ(ivanov.at("SURNAME"), "ИВАНОВ");
  EXPECT_EQ(ivanov.at("PATRON"), "ИВАНОВИЧ");
  EXPECT_EQ(ivanov.at("INN"), "770112345678");
  EXPECT_EQ(ivanov.at("DAT_BORN"), "12.03.1970");
  EXPECT_EQ(ivanov.at("FACE_PI"), "125047");
  EXPECT_EQ(ivanov.at("TOWN"), "МОСКВА Г");
  EXPECT_EQ(ivanov.at("DISTRICT"), "МОСКВА Г");
  EXPECT_EQ(ivanov.at("PUNKT"), "МОСКВА Г");
  EXPECT_EQ(ivanov.at("PASP"), "45 03 123456");
  EXPECT_EQ(ivanov.at("VZISK_GNI"), "F");
  const Record& petrova = sps[1];
  EXPECT_EQ(petrova.at("TOWN"), "САНКТ-ПЕТЕРБУРГ Г");
  EXPECT_EQ(petrova.at("KOD_STATE"), "643");
  EXPECT_EQ(petrova.at("VZISK_GNI"), "T");
  const Record& smith = sps[2];
  EXPECT_EQ(smith.at("SURNAME"), "SMITH");
  EXPECT_EQ(smith.at("REZIDENT"), "F");
  EXPECT_EQ(smith.at("KOD_STATE"), "840");
  EXPECT_EQ(smith.at("GRAJD"), "840");
  EXPECT_EQ(smith.at("VZISK_GNI"), "T");
  EXPECT_EQ(smith.at("DOP_ADRS"), "США, штат Нью-Йорк, г. Нью-Йорк, 5th Avenue, 120");
  EXPECT_EQ(sps[3].at("DISTRICT"), "Красногорский р-н");

  // Income: 4 + 2 rights, 1, 12 + 1 right, 2, 1.
  const std::vector<Record> dox = Table("DOX.DBF");
  // 4 + 2 + 1 + 12 + 1 + 2 + 1 = 23. Within a statement the deduction rights follow its income, so
  // dox[3] is the fourth income entry of the first statement and dox[5] its second right.
  ASSERT_EQ(dox.size(), 23u);
  EXPECT_EQ(dox[3].at("MES"), "03");
  EXPECT_EQ(dox[3].at("KOD"), "2760");
  EXPECT_EQ(dox[3].at("SUMMA"), "5000.00");
  EXPECT_EQ(dox[3].at("KOD_SKID"), "503");
  EXPECT_EQ(dox[3].at("SUM_SKID"), "4000.00");
  // A deduction right lies in the same table as income: YES_DOX is "F", and its code and amount
  // stand in KOD and SUMMA.
  EXPECT_EQ(dox[5].at("YES_DOX"), "F");
  EXPECT_EQ(dox[5].at("KOD"), "101");
  EXPECT_EQ(dox[5].at("SUMMA"), "1800.00");

  // Иванов's two statements share one UNIC value in every table.
  const std::string unic = ivanov.at("UNIC");
  // Seven records: six of the first statement and the one of the second, both Иванов's.
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(dox[i].at("UNIC"), unic) << i;
  // One totals record per person. For Иванов it joins two rates: 1690 is 13 percent of 13000, and
  // 1225 is 35 percent of 3500.
  const std::vector<Record> msc = Table("MSC.DBF");
  ASSERT_EQ(msc.size(), 4u);
  EXPECT_EQ(msc[0].at("UNIC"), unic);
  EXPECT_EQ(msc[0].at("MES"), "12");
  EXPECT_EQ(msc[0].at("DOX_MES_IS"), "13000.00");
  EXPECT_EQ(msc[0].at("DOX_MES_YD"), "1690.00");
  EXPECT_EQ(msc[0].at("PRI_MES_IS"), "3500.00");
  EXPECT_EQ(msc[0].at("PRI_MES_YD"), "1225.00");
  EXPECT_EQ(msc[2].at("DOX_MES_IS"), "120000.00");
  EXPECT_EQ(msc[3].at("NAD_MES_YD"), "2250.00");
  const std::vector<Record> esp = Table("ESP.DBF");
  ASSERT_EQ(esp.size(), 4u);
  EXPECT_EQ(esp[0].at("UNIC"), unic);
  // One person record keeps the numbers of two statements, 1 for the rate of 13 percent and 2 for
  // that of 35.
  EXPECT_EQ(esp[0].at("N_SPR13"), "1");
  EXPECT_EQ(esp[0].at("N_SPR35"), "2");
  // One record per statement, so five here against four persons. The second has no notice number,
  // yet its record is there.
  const std::vector<Record> hom = Table("HOM.DBF");
  ASSERT_EQ(hom.size(), 5u);
  EXPECT_EQ(hom[0].at("UNIC"), unic);
  EXPECT_EQ(hom[1].at("UNIC"), unic);
  EXPECT_EQ(hom[0].at("N_YVED"), "112/06");
  EXPECT_EQ(hom[0].at("D_YVED"), "15.02.2006");
  EXPECT_EQ(hom[0].at("SUM_YVED"), "120000.00");
  EXPECT_EQ(hom[1].at("N_YVED"), "");

  // Keys and values in the file are in 1251, so both sides of a comparison go through Cp1251. The
  // default "absent" tells a missing key from an empty value.
  const IniFile source = IncomeSource();
  EXPECT_EQ(source.ReadString("Firma", Cp1251("НаимОрг"), ""), Cp1251("ООО \"Северный ветер\""));
  EXPECT_EQ(source.ReadString("Firma", Cp1251("ГодДох"), ""), "2006");
  EXPECT_EQ(source.ReadString("Firma", Cp1251("Фамилия"), "absent"), "absent");
}

// Independent check with python3-dbfread (the Debian package, so the system interpreter): the
// tables read back with the same records.
TEST_F(ImportXml06Test, IndependentReaderReadsTheTables) {
  // The import alone is tried first; without the package the test is skipped rather than failed.
  if (std::system("/usr/bin/python3 -c 'import dbfread' 2>/dev/null") != 0) {
    GTEST_SKIP() << "python3-dbfread is not installed";
  }
  const fs::path sample = fs::path(TELMO_SOURCE_DIR) / "samples/input" /
                          PathFromUtf8("ДОХОД_2НДФЛ_7701_7701234567_2006.xml");
  RunMode(testing::Mode("IMPORTXML06"), archive_, sample);
  for (const char* name : {"SPS.DBF", "DOX.DBF", "MSC.DBF", "ESP.DBF", "HOM.DBF"}) {
    const std::vector<Record> ours = Table(name);
    // The shell gets the script in single quotes, so the script itself must use double quotes
    // throughout. The get calls with a default cover tables that have no SURNAME field.
    const std::string command =
        "PYTHONIOENCODING=utf-8 /usr/bin/python3 -c 'import sys, dbfread\n"
        "for r in dbfread.DBF(sys.argv[1], encoding=\"cp866\"):\n"
        "    print(str(r.get(\"UNIC\", \"\")).strip(), str(r.get(\"SURNAME\", \"\")).strip())' '" +
        archive_.File(std::string("Tmp/") + name).string() + "'";
    std::string output;
    EXPECT_EQ(testing::RunShell(command, output), 0) << name;
    std::string expected;
    for (const Record& r : ours) {
      const auto surname = r.find("SURNAME");
      // Built the way print joins its two arguments: a table without SURNAME gives the UNIC value,
      // one blank and the line end, so the trailing blank is needed.
      expected += r.at("UNIC") + " " + (surname == r.end() ? "" : surname->second) + "\n";
    }
    EXPECT_EQ(output, expected) << name;
  }
}

TEST_F(ImportXml06Test, IncomeSourceFileHoldsTheLastStatementsSource) {
  const std::string first = Statement("Аистов", "A");
  // The organisation name holds line breaks followed by text in the form of a key and of a
  // section. Written unchanged into the ini file, these would be read as entries of their own.
  const std::string second =
      Statement("Бобров", "B",
                "<ГодДох>2006</ГодДох><ИстДох><ИННФЛ>500100200300</ИННФЛ><Фамилия>Котов</Фамилия>"
                "<НаимОрг>ИП Котов\nКПП=1\n[Evil]\nx=y</НаимОрг></ИстДох>");
  EXPECT_EQ(Convert(first + "\r\n" + second + "\r\n"), Messages{Added(2)});
  const IniFile source = IncomeSource();
  // The line breaks inside the value are blanks: no key and no section was added by it.
  EXPECT_EQ(source.ReadString("Firma", Cp1251("НаимОрг"), ""), Cp1251("ИП Котов КПП=1 [Evil] x=y"));
  // Two things would make this key appear: the line "КПП=1" inside the value, or 770101001 left
  // over from the first statement. The section is thus replaced as a whole, not merged.
  EXPECT_EQ(source.ReadString("Firma", Cp1251("КПП"), "absent"), "absent");
  EXPECT_EQ(source.ReadString("Evil", "x", "absent"), "absent");
  EXPECT_EQ(source.ReadString("Firma", Cp1251("Фамилия"), ""), Cp1251("Котов"));
  EXPECT_EQ(source.ReadString("Firma", Cp1251("ИННФЛ"), ""), "500100200300");
  EXPECT_EQ(source.ReadString("Firma", Cp1251("ИННЮЛ"), "absent"), "absent");
}

TEST_F(ImportXml06Test, IncomeSourceReturningToAnEarlierOneIsWrittenAgain) {
  // The sources run first, other, first again. Had the third been taken as already written, the
  // file would still show the ИННФЛ of the second.
  const std::string other = "<ИстДох><ИННФЛ>500100200300</ИННФЛ></ИстДох>";
  EXPECT_EQ(Convert(Statement("Аистов", "A") + Statement("Бобров", "B", other) +
                    Statement("Волков", "C")),
            Messages{Added(3)});
  const IniFile source = IncomeSource();
  EXPECT_EQ(source.ReadString("Firma", Cp1251("ИННЮЛ"), ""), "7701234567");
  EXPECT_EQ(source.ReadString("Firma", Cp1251("ИННФЛ"), "absent"), "absent");
}

TEST_F(ImportXml06Test, StatementWithoutIncomeSourceEndLeavesTheSectionEmpty) {
  // Here "<ИстДох>" is not closed, so its ИННЮЛ is not taken. The values of the first statement
  // must not remain either, since the file describes the last one.
  const std::string second = Statement("Бобров", "B", "<ИстДох><ИННЮЛ>1</ИННЮЛ>");
  EXPECT_EQ(Convert(Statement("Аистов", "A") + second), Messages{Added(2)});
  const IniFile source = IncomeSource();
  EXPECT_EQ(source.ReadString("Firma", Cp1251("ИННЮЛ"), "absent"), "absent");
  EXPECT_EQ(source.ReadString("Firma", Cp1251("НаимОрг"), "absent"), "absent");
}

TEST_F(ImportXml06Test, InputWithoutStatementsLeavesOneBlankPersonAndTotalsRecord) {
  // A statement that is never closed is no statement.
  std::string unclosed = Statement("Аистов", "A");
  unclosed.erase(unclosed.rfind("</Справка>"));
  // The second line of the closing message names the statement left open.
  EXPECT_EQ(testing::FirstLines(Convert(unclosed)), Messages{Added(0)});
  // Without any statement the run still leaves one empty record in SPS.DBF and in MSC.DBF, while
  // the other three tables stay empty. Code reading the two must not take a record for a person.
  ASSERT_EQ(Table("SPS.DBF").size(), 1u);
  EXPECT_EQ(Table("SPS.DBF")[0].at("SURNAME"), "");
  EXPECT_EQ(Table("MSC.DBF").size(), 1u);
  EXPECT_TRUE(Table("DOX.DBF").empty());
  EXPECT_TRUE(Table("ESP.DBF").empty());
  EXPECT_TRUE(Table("HOM.DBF").empty());
}

// The first table that cannot be created ends the run, named once with its structure file; no
// table and no "IstDoh.ini" is written.
TEST_F(ImportXml06Test, MissingStructureFilesEndTheRunAndNothingIsWritten) {
  // Two files are removed so that the test can tell a run that stops at the first failure from one
  // that goes on: the error may name msc.dbf, but not hom.dbf.
  fs::remove(archive_.File("main/Mes.str"));
  fs::remove(archive_.File("main/Home.str"));
  const fs::path input = archive_.dir() / "input.xml";
  testing::WriteFile(input, In1251(Statement("Аистов", "A")));
  // Every file but the settings, which every run writes, and the lock files, which hold no data.
  const auto files = [&] {
    std::map<std::string, std::string> below = testing::FilesBelow(archive_.dir());
    std::erase_if(below, [](const auto& file) {
      return file.first == "TELMO.INI" || file.first.ends_with(FolderLock::kFileName);
    });
    return below;
  };
  // Taken after the input was written, so that the input is part of both snapshots.
  const std::map<std::string, std::string> before = files();
  Messages shown;
  const std::string error =
      testing::RunModeError(testing::Mode("IMPORTXML06"), archive_, input, &shown);
  // A match at position 0 is a prefix test. The path that ends the message depends on the scratch
  // folder, so the structure file is looked for separately.
  EXPECT_EQ(error.rfind("Не могу создать таблицу msc.dbf! Нет файла структуры ", 0), 0u) << error;
  EXPECT_NE(error.find("Mes.str"), std::string::npos) << error;
  EXPECT_EQ(error.find("hom.dbf"), std::string::npos) << error;
  EXPECT_EQ(shown, Messages{});
  // Compared outside EXPECT_EQ, which would print the contents of all files on a mismatch.
  EXPECT_TRUE(files() == before) << "the archive changed";
}

TEST_F(ImportXml06Test, CancelledDialogWritesNothing) {
  // The view is given no input path, which stands for a dialog closed without a choice. The run
  // must then end without a message and before it creates a table.
  Program program = LoadProgram(archive_.dir());
  testing::FakeView view;
  RunImportMode(testing::Mode("IMPORTXML06"), view, program);
  EXPECT_TRUE(view.messages.empty());
  EXPECT_FALSE(fs::exists(archive_.File("Tmp/SPS.DBF")));
}

TEST_F(ImportXml06Test, MalformedInputEndsWithoutLosingWrittenRecords) {
  // The generator has a fixed seed and a sequence laid down by the standard, so the noise is the
  // same in each run and a failure can be repeated.
  std::mt19937 random(6);
  std::string noise;
  const std::string pieces[] = {In1251("<Справка>"),  In1251("</Справка>"), In1251("<ДохВыч>"),
                                In1251("</ДохВыч>"),  In1251("<ПравоВыч>"), In1251("</ПравоВыч>"),
                                In1251("<ПолучДох>"), In1251("<НомМес>"),   "\r\n"};
  for (int i = 0; i < 4000; ++i) {
    // About a third of the steps add a whole tag or a line end, so that tags open and close in
    // senseless orders; single random bytes alone would hardly ever form one.
    if (random() % 3 == 0) {
      noise += pieces[random() % std::size(pieces)];
    } else {
      // Any byte but Ctrl-Z, which would end the file here.
      const char byte = static_cast<char>(random() % 256);
      noise += byte == '\x1a' ? ' ' : byte;
    }
  }
  // The good statement comes first, so its record has been written by the time the noise is read.
  const std::string good = In1251(Statement("Аистов", "A") + "\r\n");
  const Messages messages = ConvertBytes(good + noise);
  // The noise may happen to form complete statements, so the count in the message is not fixed and
  // just its beginning is compared.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("Добавлено ", 0), 0u);
  ASSERT_FALSE(Notices().empty());
  EXPECT_EQ(Notices()[0], "A");
}

// A surname of its own for each number, in 1251: "Ф" and five letters from А to Я.
std::string NumberedSurname(int number) {
  std::string surname = Cp1251("Ф");
  // Writes the number in base 32, lowest digit first, with 0xC0 to 0xDF being А to Я in 1251. For
  // 33 the digits are 1, 1, 0, 0, 0, giving "ФББААА". Five digits keep numbers below 33,554,432
  // distinct. The result is already in 1251 and must not be converted again.
  for (int i = 0; i < 5; ++i, number /= 32) surname += static_cast<char>(0xC0 + number % 32);
  return surname;
}

// 60,000 statements of 40,000 people draw about 18 equal values by the birthday rule; every
// person still gets a UNIC of its own, and each statement's records carry its person's.
TEST_F(ImportXml06Test, EveryPersonHasAUnicOfItsOwnAtRealisticSizes) {
  // With 60,000 statements for 40,000 people, persons 0 to 19999 get two statements and the rest
  // one, so both finding a person and adding one are exercised at size.
  constexpr int kStatements = 60000;
  constexpr int kPeople = 40000;
  std::string input;
  for (int i = 0; i < kStatements; ++i) {
    input += In1251("<Справка><НомСпр>") + std::to_string(i) +
             In1251("</НомСпр><ПолучДох><ФИО><Фамилия>") + NumberedSurname(i % kPeople) +
             In1251("</Фамилия></ФИО></ПолучДох><СведДох><Ставка>13</Ставка><Уведом><НомерУвед>") +
             std::to_string(i) + In1251("</НомерУвед></Уведом></СведДох></Справка>\r\n");
  }
  ConvertBytes(input);

  // Persons are stored in order of first appearance, so persons[k] belongs to surname number k;
  // the loop over the notices below depends on this.
  const std::vector<std::string> persons =
      testing::ReadColumn(archive_.File("Tmp/SPS.DBF"), "UNIC");
  ASSERT_EQ(persons.size(), static_cast<size_t>(kPeople));
  const std::set<std::string> distinct(persons.begin(), persons.end());
  EXPECT_EQ(distinct.size(), persons.size());
  const std::vector<std::string> numbers =
      testing::ReadColumn(archive_.File("Tmp/ESP.DBF"), "UNIC");
  // Equal sets together with equal counts mean that ESP.DBF has exactly one record for each
  // person.
  EXPECT_EQ(std::set<std::string>(numbers.begin(), numbers.end()), distinct);
  EXPECT_EQ(numbers.size(), distinct.size());
  // The notice records follow the statements: statement i is person i % kPeople's.
  const std::vector<std::string> notices =
      testing::ReadColumn(archive_.File("Tmp/HOM.DBF"), "UNIC");
  ASSERT_EQ(notices.size(), static_cast<size_t>(kStatements));
  // For example, statement 40005 belongs to person 5. ASSERT ends the loop at the first mismatch
  // instead of reporting up to 60,000.
  for (int i = 0; i < kStatements; ++i) ASSERT_EQ(notices[i], persons[i % kPeople]) << i;
  EXPECT_TRUE(IndexHoldsTheTable("ESP.DBF", "Esp_unic.ntx"));
}

}  // namespace
}  // namespace telmo
