// Modes ANKXML2DBF and SZVXML2DBF end to end: record gathering with both marker pairs, joins of
// one person's records, the converter's start and end, and malformed input.
#include "pension/pension_xml.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/import_run.h"
#include "tests/support/process.h"
#include "tests/support/test_archive.h"
#include "text/codepage.h"

namespace telmo {
namespace {

namespace fs = std::filesystem;
using testing::In1251;
using testing::ReadTable;
using testing::Record;
using testing::RunMode;
using testing::TempArchive;
using Messages = std::vector<std::string>;

// The noun keeps one form for any count, as in the message itself.
std::string Added(int count) {
  return "Добавлено " + std::to_string(count) + " строк";
}

// The first name is fixed and there is no patronymic, so the surname alone decides whether two
// questionnaires are one person.
std::string Questionnaire(const std::string& surname, const std::string& more = "") {
  return "<АНКЕТА_ЗЛ><ФИО><Фамилия>" + surname + "</Фамилия><Имя>ИВАН</Имя></ФИО>" + more +
         "</АНКЕТА_ЗЛ>";
}

// Built from the source directory, so the samples are found whatever directory the tests start in.
fs::path Sample(const std::string& name) {
  return fs::path(TELMO_SOURCE_DIR) / "samples/input" / name;
}

// Runs within one test share the archive and the input name. Each run replaces the person table,
// which is why the tests that loop over inputs can compare the whole table after every one.
class PensionXmlTest : public ::testing::Test {
 protected:
  // Takes raw bytes, for input that is already in windows-1251 or is no valid text at all; Run
  // converts UTF-8 text first.
  Messages RunBytes(const ImportMode& mode, const std::string& bytes) {
    const fs::path input = archive_.dir() / "PFR-700-test.xml";
    testing::WriteFile(input, bytes);
    return RunMode(mode, archive_, input);
  }
  Messages Run(const std::string& utf8) {
    return RunBytes(testing::Mode("ANKXML2DBF"), In1251(utf8));
  }
  std::vector<Record> Persons() const { return ReadTable(archive_.File("Post_box/ZSPI0501.DBF")); }
  // In record order, which is the order in which the persons first appear in the input.
  std::vector<std::string> Surnames() const {
    std::vector<std::string> surnames;
    for (const Record& r : Persons()) surnames.push_back(r.at("SURNAME"));
    return surnames;
  }

  TempArchive archive_;
};

// Six questionnaires give five records, because the second one of Петрова updates her first. The
// message counts the questionnaires, the table the persons.
TEST_F(PensionXmlTest, QuestionnaireSample) {
  EXPECT_EQ(RunMode(testing::Mode("ANKXML2DBF"), archive_,
                    Sample("PFR-700-Y-2005-ORG-075-001-012345-DCK-00001-DPT-000000-DCK-00000.xml")),
            Messages{Added(6)});
  const std::vector<Record> persons = Persons();
  ASSERT_EQ(persons.size(), 5u);
  EXPECT_EQ(Surnames(),
            (std::vector<std::string>{"ИВАНОВ", "ПЕТРОВА", "СМИТ", "СИДОРОВ", "КУЗНЕЦОВА"}));
  const Record& ivanov = persons[0];
  EXPECT_EQ(ivanov.at("PASP"), "65 03 123456");
  EXPECT_EQ(ivanov.at("KOD_DOC"), "21");
  EXPECT_EQ(ivanov.at("DAT_BORN"), "15.03.1960");
  EXPECT_EQ(ivanov.at("TOWN"), "ЕКАТЕРИНБУРГ Г");
  EXPECT_EQ(ivanov.at("STREET"), "ЛЕНИНА УЛ");
  EXPECT_EQ(ivanov.at("HOUSE"), "24");
  EXPECT_EQ(ivanov.at("FACE_PI"), "620014");
  const Record& petrova = persons[1];  // updated by her second questionnaire
  EXPECT_EQ(petrova.at("MAN"), "F");
  EXPECT_EQ(petrova.at("STREET"), "МАЛЫШЕВА УЛ");
  EXPECT_EQ(petrova.at("TOWN"), "ЕКАТЕРИНБУРГ Г");
  // TOWN has moved on while DISTRICT still names the earlier town: completing an address does not
  // overwrite a district the record already holds.
  EXPECT_EQ(petrova.at("DISTRICT"), "ЧЕЛЯБИНСК Г");  // kept from the first
  EXPECT_EQ(petrova.at("KOR"), "1");
  EXPECT_EQ(petrova.at("KOD_REGION"), "66");
  EXPECT_EQ(petrova.at("FACE_PI"), "620075");
  const Record& smith = persons[2];
  EXPECT_EQ(smith.at("KOD_DOC"), "");
  EXPECT_EQ(smith.at("KOD_STATE"), "643");
  EXPECT_EQ(smith.at("KOD_REGION"), "66");
  EXPECT_EQ(persons[3].at("TOWN"), "МОСКВА Г");
  EXPECT_EQ(persons[3].at("KOD_REGION"), "77");
  EXPECT_EQ(persons[4].at("PUNKT"), "ЗАРЕЧНЫЙ Г");
  EXPECT_EQ(persons[4].at("DISTRICT"), "БЕЛОЯРСКИЙ Р-Н");
  for (const Record& r : persons) EXPECT_EQ(r.at("UNIC").empty(), false);
  // The name index and the second table are left beside the person table after the run.
  EXPECT_TRUE(fs::exists(archive_.File("Post_box/spis_fio.ntx")));
  EXPECT_TRUE(fs::exists(archive_.File("Post_box/ZDOX0501.DBF")));
}

// Five records for four persons, again through the join by name.
TEST_F(PensionXmlTest, Szv4Sample) {
  EXPECT_EQ(RunMode(testing::Mode("SZVXML2DBF"), archive_,
                    Sample("PFR-700-Y-2005-ORG-075-001-012345-DCK-00002-DPT-000000-DCK-00000.xml")),
            Messages{Added(5)});
  const std::vector<Record> persons = Persons();
  EXPECT_EQ(Surnames(), (std::vector<std::string>{"ИВАНОВ", "ПЕТРОВА", "СИДОРОВ", "КУЗНЕЦОВА"}));
  ASSERT_EQ(persons.size(), 4u);
  EXPECT_EQ(persons[0].at("NOM_PF"), "112-233-445 95");
  EXPECT_EQ(persons[2].at("NAME"), "ПЁТР");
  EXPECT_EQ(persons[3].at("NOM_PF"), "111-222-333 44");  // marker ИС_СЗВ-4-2 with attributes
}

// Checks the file with a reader that shares no code with the writer. Ё is the telling letter, as
// it stands apart from the alphabet's other capitals in both code pages.
TEST_F(PensionXmlTest, IndependentReaderReadsThePersonTable) {
#ifdef _WIN32
  // cmd.exe would take the quoted script's "->" for redirections and leave files named after it.
  GTEST_SKIP() << "Perl XBase runs through a POSIX shell";
#endif
  Run(Questionnaire("ЁЛКИН") + "\r\n" + Questionnaire("ЩУКИН"));
  const fs::path table = archive_.File("Post_box/ZSPI0501.DBF");
  // Prints one surname per undeleted record with the padding removed. The single quotes keep the
  // shell from expanding the script's own $ variables.
  const std::string command =
      "perl -MXBase -e 'my $t = XBase->new(shift) or die; for my $i (0 .. $t->last_record) "
      "{ my ($deleted, $surname) = $t->get_record($i, \"SURNAME\"); "
      "$surname =~ s/ +$//; print \"$surname\\n\" unless $deleted }' '" +
      table.string() + "'";
  std::string output;
  // A nonzero exit skips the test, so a machine without the module does not report a failure.
  if (testing::RunShell(command, output) != 0) GTEST_SKIP() << "Perl XBase is not installed";
  // The bytes come back in code page 866, as the table holds them, and go through 1251 to UTF-8
  // for the comparison.
  EXPECT_EQ(Utf8From1251(Win1251From866(output)), "ЁЛКИН\nЩУКИН\n");
}

// Line ends are dropped while a record is gathered, even inside a value: "ИВА", a line break and
// "НОВ" become "ИВАНОВ". Blank lines between records change nothing.
TEST_F(PensionXmlTest, RecordsSplitOverLinesAndSeveralOnOneLine) {
  const Messages messages =
      Run("<ФайлПФР>\r\n<АНКЕТА_ЗЛ>\r\n<ФИО>\r\n<Фамилия>ИВА\r\nНОВ</Фамилия>\r\n</ФИО>\r\n"
          "</АНКЕТА_ЗЛ>" +
          Questionnaire("ПЕТРОВ") + Questionnaire("СИДОРОВ") + "\r\n\r\n\r\n" +
          Questionnaire("КУЗНЕЦОВ") + "\r\n</ФайлПФР>\r\n");
  EXPECT_EQ(messages, Messages{Added(4)});
  EXPECT_EQ(Surnames(), (std::vector<std::string>{"ИВАНОВ", "ПЕТРОВ", "СИДОРОВ", "КУЗНЕЦОВ"}));
}

TEST_F(PensionXmlTest, AdjacentSzv4RecordsAllArrive) {
  // The SZV-4 end marker lacks its ">": the search goes on after the ">", so a record that
  // follows at once keeps its start marker.
  const auto szv = [](const std::string& surname, const std::string& tag = "ИС_СЗВ-4") {
    // With the tag "ИС_СЗВ-4-2" both markers match as beginnings of the longer names, and the
    // search has to go on after the ">" that closes them.
    return "<" + tag + "><Фамилия>" + surname + "</Фамилия><Имя>ИВАН</Имя></" + tag + ">";
  };
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> surnames;
  };
  // In the third case the first end marker has no ">" of its own. Going on to the next one would
  // swallow the start marker of the second record, and ПЕТРОВ would be lost.
  std::vector<Case> cases = {
      {"three on one line",
       szv("ИВАНОВ") + szv("ПЕТРОВ") + szv("СИДОРОВ"),
       {"ИВАНОВ", "ПЕТРОВ", "СИДОРОВ"}},
      {"longer element names",
       szv("ИВАНОВ", "ИС_СЗВ-4-2") + szv("ПЕТРОВ", "ИС_СЗВ-4-2") + "\r\n",
       {"ИВАНОВ", "ПЕТРОВ"}},
      {"attributes and no closing bracket",
       "<ИС_СЗВ-4 Код=\"1\"><Фамилия>ИВАНОВ</Фамилия></ИС_СЗВ-4<ИС_СЗВ-4><Фамилия>ПЕТРОВ"
       "</Фамилия></ИС_СЗВ-4>",
       {"ИВАНОВ", "ПЕТРОВ"}},
      {"unindented lines", "<ФайлПФР>\r\n", {}},
  };
  // The reference stays valid because nothing is added to the vector after this point.
  Case& unindented = cases.back();
  // The numbers make 200 different surnames, so no two records are joined and count and table
  // agree.
  for (int i = 1; i <= 200; ++i) {
    const std::string surname = "ФАМИЛИЯ" + std::to_string(i);
    unindented.text += szv(surname) + "\r\n";
    unindented.surnames.push_back(surname);
  }
  unindented.text += "</ФайлПФР>\r\n";
  for (const Case& c : cases) {
    EXPECT_EQ(RunBytes(testing::Mode("SZVXML2DBF"), In1251(c.text)),
              Messages{Added(static_cast<int>(c.surnames.size()))})
        << c.name;
    EXPECT_EQ(Surnames(), c.surnames) << c.name;
  }
}

// The first text is a single line without a line end, the second uses LF alone; neither may cost a
// record.
TEST_F(PensionXmlTest, OneLineFilesImportTheirRecords) {
  for (const std::string& text : {Questionnaire("ИВАНОВ") + Questionnaire("ПЕТРОВ"),
                                  "<ФайлПФР>\n" + Questionnaire("ИВАНОВ") + "\n" +
                                      Questionnaire("ПЕТРОВ") + "\n</ФайлПФР>\n"}) {
    EXPECT_EQ(Run(text), Messages{Added(2)});
    EXPECT_EQ(Surnames(), (std::vector<std::string>{"ИВАНОВ", "ПЕТРОВ"}));
  }
}

// The three inputs are an empty file, a root without records and a record that never closes. The
// blank record has no surname and so is not counted, which gives the message with 0.
TEST_F(PensionXmlTest, FileWithoutCompleteRecordLeavesOneBlankRecord) {
  for (const std::string& text : std::vector<std::string>{
           "", "<ФайлПФР>\r\n</ФайлПФР>\r\n", "<АНКЕТА_ЗЛ>\r\n<Фамилия>ИВАНОВ</Фамилия>\r\n"}) {
    EXPECT_EQ(testing::FirstLines(Run(text)), Messages{Added(0)});
    const std::vector<Record> persons = Persons();
    ASSERT_EQ(persons.size(), 1u);
    EXPECT_EQ(persons[0].at("SURNAME"), "");
  }
}

// The 12 characters are the length of "</АНКЕТА_ЗЛ>". The third text holds five stray end markers,
// yet the table gains one blank record, and the message counts the two named persons.
TEST_F(PensionXmlTest, EndMarkersBeforeTheStartMarker) {
  // The text from the start marker to 12 characters past a stray end marker is empty (or the
  // first characters of the record): each stray end marker stores a person of defaults only,
  // the first one new and the others found again under the same blank name.
  for (const std::string& stray : std::vector<std::string>{
           "</АНКЕТА_ЗЛ>ЛИШНЕЕ", "</АНКЕТА_ЗЛ>",
           "</АНКЕТА_ЗЛ>А</АНКЕТА_ЗЛ>\r\n</АНКЕТА_ЗЛ>Б</АНКЕТА_ЗЛ></АНКЕТА_ЗЛ>"}) {
    EXPECT_EQ(Run(stray + Questionnaire("ИВАНОВ") + "\r\n" + Questionnaire("ПЕТРОВ")),
              Messages{Added(2)})
        << stray;
    const std::vector<Record> persons = Persons();
    ASSERT_EQ(persons.size(), 3u) << stray;
    EXPECT_EQ(persons[0].at("SURNAME"), "") << stray;
    // The default category shows that the blank person went through the mapper.
    EXPECT_EQ(persons[0].at("KAT_PF"), "НР") << stray;
    EXPECT_EQ(persons[1].at("SURNAME"), "ИВАНОВ") << stray;
    EXPECT_EQ(persons[2].at("SURNAME"), "ПЕТРОВ") << stray;
  }
}

TEST_F(PensionXmlTest, MalformedInputNeverStopsTheRun) {
  std::string binary;
  // The factor is odd, so i * 131 + 7 runs through all 256 byte values before it repeats, and 5000
  // steps pass nearly twenty times over them. The data is the same on every run.
  for (int i = 0; i < 5000; ++i) {
    const char c = static_cast<char>((i * 131 + 7) % 256);
    if (c != 26) binary += c;  // a Ctrl-Z would end the file
  }
  // In turn: a nested element, an unclosed one followed by the binary bytes, a line of 300,000
  // opening brackets, stray tags, one good questionnaire and a start marker without an end.
  const std::string text =
      In1251(
          "<АНКЕТА_ЗЛ><Фамилия><Фамилия>ВЛОЖЕННЫЙ</Фамилия></Фамилия></АНКЕТА_ЗЛ>\r\n"
          "<Фамилия>ОБОРВАН") +
      binary + "\r\n" + std::string(300000, '<') + "\r\n" +
      In1251("</Фамилия><Фамилия>\r\n" + Questionnaire("ПОСЛЕДНИЙ") + "\r\n<АНКЕТА_ЗЛ>");
  const Messages messages = RunBytes(testing::Mode("ANKXML2DBF"), text);
  ASSERT_EQ(messages.size(), 1u);
  // Compares the beginning of the message and leaves the count open.
  EXPECT_EQ(messages[0].rfind("Добавлено ", 0), 0u);
  const std::vector<std::string> surnames = Surnames();
  ASSERT_FALSE(surnames.empty());
  // The value runs from the first opening tag to the first closing tag. Its 18 characters fit the
  // surname field uncut.
  EXPECT_EQ(surnames.front(), "<ФАМИЛИЯ>ВЛОЖЕННЫЙ");  // the inner tag runs into the value
  EXPECT_EQ(surnames.back(), "ПОСЛЕДНИЙ");
}

// The first table that cannot be created ends the run with its error, named once, no message.
TEST_F(PensionXmlTest, TableCreationFailureEndsTheRun) {
  struct Case {
    std::vector<const char*> removed;
    std::string error;  // how the error begins
  };
  // With both structure files gone the error names zdox0501, so that table is created first and
  // its failure keeps the person table from being tried.
  const std::vector<Case> cases = {
      {{"main/Fdox____.str"}, "Не могу создать таблицу zdox0501.dbf! Нет файла структуры "},
      {{"main/Fspi____.str"}, "Не могу создать таблицу zspi0501.dbf! Нет файла структуры "},
      {{"main/Fdox____.str", "main/Fspi____.str"},
       "Не могу создать таблицу zdox0501.dbf! Нет файла структуры "},
  };
  for (const Case& c : cases) {
    // A fresh archive for each case, since a removed structure file would carry over into the
    // next.
    TempArchive archive;
    for (const char* file : c.removed) fs::remove(archive.File(file));
    const fs::path input = archive.dir() / "PFR-700-test.xml";
    testing::WriteFile(input, In1251(Questionnaire("ИВАНОВ")));
    Messages shown;
    const std::string error =
        testing::RunModeError(testing::Mode("ANKXML2DBF"), archive, input, &shown);
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    // The search starts behind the expected beginning, because in the second case that part names
    // zspi0501 itself.
    EXPECT_EQ(error.find("zspi0501", c.error.size()), std::string::npos) << error;
    EXPECT_EQ(shown, Messages{});
    EXPECT_FALSE(fs::exists(archive.File("Post_box/ZSPI0501.DBF"))) << c.removed.size();
  }
}

// 60,000 questionnaires of as many people draw about 18 equal values by the birthday rule; every
// person still gets a UNIC of its own.
TEST_F(PensionXmlTest, EveryPersonHasAUnicOfItsOwnAtRealisticSizes) {
  // 60,000 people form about 1.8 billion pairs; 18 equal draws among them correspond to some 100
  // million possible values.
  constexpr int kPeople = 60000;
  std::string input;
  for (int i = 0; i < kPeople; ++i) {
    std::string surname = Cp1251("Ф");
    // Writes i as five base-32 digits, lowest first, in the capitals from 0xC0 to 0xDF of
    // windows-1251. For i = 33 the digits are 1, 1, 0, 0, 0, which gives "ФББААА". Five digits
    // reach far beyond 60,000, so no surname repeats.
    for (int n = i, k = 0; k < 5; ++k, n /= 32) surname += static_cast<char>(0xC0 + n % 32);
    // The surname is already in windows-1251; converting it along with the tags would encode it
    // twice.
    input +=
        In1251("<АНКЕТА_ЗЛ><ФИО><Фамилия>") + surname + In1251("</Фамилия></ФИО></АНКЕТА_ЗЛ>\r\n");
  }
  RunBytes(testing::Mode("ANKXML2DBF"), input);
  const std::vector<std::string> unics =
      testing::ReadColumn(archive_.File("Post_box/ZSPI0501.DBF"), "UNIC");
  // Nobody was joined with another person, so the comparison below covers all 60,000 values.
  ASSERT_EQ(unics.size(), static_cast<size_t>(kPeople));
  EXPECT_EQ(std::set<std::string>(unics.begin(), unics.end()).size(), unics.size());
}

}  // namespace
}  // namespace telmo
