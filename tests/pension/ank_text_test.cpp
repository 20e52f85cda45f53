// Mode ANK2DBF end to end: the kind check, the person record of every questionnaire line with
// both address layouts, the lookups, the per-line error message and the counter.
#include "pension/ank_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/import_run.h"
#include "tests/support/process.h"
#include "tests/support/test_archive.h"

namespace telmo {
namespace {

namespace fs = std::filesystem;
using testing::In866;
using testing::ReadTable;
using testing::Record;
using testing::RunMode;
using testing::TempArchive;
using Messages = std::vector<std::string>;
using Fields = std::map<int, std::string>;  // field number -> UTF-8 text

// Builds questionnaire files as text, runs them through the ANK2DBF mode against a temporary
// archive, and compares the messages and DBF tables left behind. Person and Line turn numbered
// fields into one comma-separated line, Run joins such lines to kHeader and encodes them, and
// RunBytes writes the result to disk and starts the mode. Persons then reads the person table
// back, so it has to follow a run. Tests that need an untouched or damaged archive per case create
// their own TempArchive instead of using the fixture's.
const std::string kHeader =
    "01,ЗГЛВ,ВЕРСИЯ 07.00\r\n02,ОТПР,075-001-012345\r\n03,ПОЛУ,УПФР\r\n04,ПАЧК,АНКТ,0001\r\n";

// A questionnaire line with `fields` set and every other field of 0 to 35 empty.
std::string Line(const Fields& fields) {
  // Texts go in without quoting or escaping, so a comma inside one shifts every later field by
  // one. Field 0 has no comma before it: {{3, "X"}} gives three commas, X, then 32 more commas.
  // Keys above 35 are ignored.
  std::string line;
  for (int i = 0; i <= 35; ++i) {
    if (i > 0) line += ',';
    if (const auto it = fields.find(i); it != fields.end()) line += it->second;
  }
  return line;
}

// A person living in Yekaterinburg with a Russian passport; `changes` replace fields.
std::string Person(const std::string& surname, Fields changes = {}) {
  // Field 25 is left out on purpose: with it empty the tests expect state 643 and the Russian
  // address layout, while a value of 840 there selects the layout for an address abroad.
  Fields fields = {{3, surname},
                   {4, "ИВАН"},
                   {5, "ИВАНОВИЧ"},
                   {6, "М"},
                   {8, "15/03/1960"},
                   {18, "ПАСПОРТ РОССИИ"},
                   {20, "65"},
                   {21, "03"},
                   {22, "123456"},
                   {26, "620014"},
                   {27, "СВЕРДЛОВСКАЯ ОБЛ"},
                   {29, "ЕКАТЕРИНБУРГ Г"},
                   {31, "ЛЕНИНА УЛ"},
                   {32, "24"},
                   {34, "15"}};
  // A change can overwrite a default, add a field that has none, such as 25, or clear one by
  // giving an empty text, as {29, ""} does for the town.
  for (auto& [number, text] : changes) fields[number] = text;
  return Line(fields);
}

// The wording stays the same for every count, including 0, because the tests compare the whole
// message.
std::string Added(int count) {
  return "Добавлено " + std::to_string(count) + " строк";
}

class Ank2DbfTest : public ::testing::Test {
 protected:
  // Takes the bytes exactly as given, which lets a test feed content that is not valid text in any
  // encoding. Callers with UTF-8 text must pass it through In866 first.
  Messages RunBytes(const std::string& bytes) {
    const fs::path input = archive_.dir() / "ank00.001";
    testing::WriteFile(input, bytes);
    return RunMode(testing::Mode("ANK2DBF"), archive_, input);
  }
  // A file of the header and `lines` (UTF-8), in code page 866 with CR LF.
  Messages Run(const std::vector<std::string>& lines) {
    // The last line of kHeader carries the АНКТ kind, so the first element of `lines` is the first
    // questionnaire. An empty element still becomes a line of its own.
    std::string text = kHeader;
    for (const std::string& line : lines) text += line + "\r\n";
    return RunBytes(In866(text));
  }
  std::vector<Record> Persons() { return ReadTable(archive_.File("Post_box/ZSPI0501.DBF")); }

  // GoogleTest builds a new fixture object for each test, so nothing carries over between tests,
  // but two runs inside one test share this archive.
  TempArchive archive_;
};

TEST_F(Ank2DbfTest, SampleFile) {
  const fs::path sample = fs::path(TELMO_SOURCE_DIR) / "samples/input/ank00.001";
  // The sample's birth date written with points does not read: the second line says so.
  EXPECT_EQ(testing::FirstLines(RunMode(testing::Mode("ANK2DBF"), archive_, sample)),
            Messages{Added(7)});
  const std::vector<Record> persons = Persons();
  // Stops the test here if records are missing, since the checks below index up to persons[6].
  ASSERT_EQ(persons.size(), 7u);
  EXPECT_EQ(persons[0].at("SURNAME"), "ИВАНОВ");
  EXPECT_EQ(persons[0].at("PASP"), "65 03 123456");
  EXPECT_EQ(persons[0].at("KOD_DOC"), "21");
  EXPECT_EQ(persons[0].at("KOD_REGION"), "66");
  EXPECT_EQ(persons[1].at("MAN"), "F");
  EXPECT_EQ(persons[1].at("KOD_REGION"), "74");
  EXPECT_EQ(persons[2].at("KOD_STATE"), "840");
  EXPECT_EQ(persons[2].at("KOD_DOC"), "10");
  EXPECT_EQ(persons[3].at("KOD_DOC"), "07");
  EXPECT_EQ(persons[3].at("PUNKT"), "МОСКВА Г");
  EXPECT_EQ(persons[4].at("SURNAME"), "КУЗНЕЦОВА");  // the quotes are dropped
  EXPECT_EQ(persons[5].at("DAT_BORN"), "01.01.1901");
  EXPECT_EQ(persons[6].at("KOD_DOC"), "01");
  EXPECT_EQ(persons[6].at("KOD_REGION"), "2");  // the region code is written as a number
  EXPECT_TRUE(fs::exists(archive_.File("Post_box/spis_fio.ntx")));
  EXPECT_TRUE(fs::exists(archive_.File("Post_box/ZDOX0501.DBF")));
}

// All cases go through a single run as consecutive lines, and the records come back in the same
// order, so persons[i] belongs to cases[i]. This also checks that a value from one line does not
// leak into the next.
TEST_F(Ank2DbfTest, LineMapping) {
  struct Case {
    const char* what;
    std::string line;
    // Lists just the columns a case is about; columns left out are not compared.
    std::map<std::string, std::string> expected;
  };
  // In the Russian layout PUNKT takes field 30, or else 29, or else 27, and DISTRICT falls back
  // from 28 to 29 to 27, while TOWN stays empty without field 29. Abroad, fields 26 to 30 become
  // PUNKT, STREET, HOUSE, KOR and FLAT, and the rest of the address is ignored. MAN is F for a
  // capital Ж and T for the other values tried. Quotes do not protect a comma: the surname splits
  // in two, so ИВАН moves to PATRON and ИВАНОВИЧ lands in the sex field, giving T.
  const std::vector<Case> cases = {
      {"russian address, town only",
       Person("ИВАНОВ"),
       {{"SURNAME", "ИВАНОВ"},
        {"NAME", "ИВАН"},
        {"PATRON", "ИВАНОВИЧ"},
        {"MAN", "T"},
        {"DAT_BORN", "15.03.1960"},
        {"KOD_DOC", "21"},
        {"PASP", "65 03 123456"},
        {"KOD_STATE", "643"},
        {"FACE_PI", "620014"},
        {"KOD_REGION", "66"},
        {"DISTRICT", "ЕКАТЕРИНБУРГ Г"},
        {"TOWN", "ЕКАТЕРИНБУРГ Г"},
        {"PUNKT", "ЕКАТЕРИНБУРГ Г"},
        {"STREET", "ЛЕНИНА УЛ"},
        {"HOUSE", "24"},
        {"KOR", ""},
        {"FLAT", "15"},
        {"L_MAIN", "F"},
        {"REZIDENT", "F"},
        {"L_SVID", "F"},
        {"SINGL_ROD", "F"},
        {"L_OLD", "F"}}},
      {"region only",
       Person("СИДОРОВ", {{27, "МОСКВА Г"}, {29, ""}}),
       {{"DISTRICT", "МОСКВА Г"}, {"TOWN", ""}, {"PUNKT", "МОСКВА Г"}, {"KOD_REGION", "77"}}},
      {"district and settlement kept",
       Person("КУЗНЕЦОВА", {{28, "БЕЛОЯРСКИЙ Р-Н"}, {29, ""}, {30, "ЗАРЕЧНЫЙ Г"}}),
       {{"DISTRICT", "БЕЛОЯРСКИЙ Р-Н"}, {"TOWN", ""}, {"PUNKT", "ЗАРЕЧНЫЙ Г"}}},
      {"region from the classifier",
       Person("ХАБИБУЛЛИН", {{27, "ЧЕЛЯБИНСКАЯ ОБЛ"}}),
       {{"KOD_REGION", "74"}}},
      {"region unknown", Person("ПЕТРОВ", {{27, "НЕИЗВЕСТНАЯ ОБЛ"}}), {{"KOD_REGION", ""}}},
      {"address abroad",
       Person("СМИТ", {{25, "840"},
                       {26, "НЬЮ-ЙОРК"},
                       {27, "5-Я АВЕНЮ"},
                       {28, "10"},
                       {29, "А"},
                       {30, "5"},
                       {31, "ЛИШНЕЕ"}}),
       {{"KOD_STATE", "840"},
        {"PUNKT", "НЬЮ-ЙОРК"},
        {"STREET", "5-Я АВЕНЮ"},
        {"HOUSE", "10"},
        {"KOR", "А"},
        {"FLAT", "5"},
        {"DISTRICT", ""},
        {"TOWN", ""},
        {"KOD_REGION", ""},
        {"FACE_PI", ""}}},
      {"woman", Person("ПЕТРОВА", {{6, "Ж"}}), {{"MAN", "F"}}},
      {"small letter ж", Person("ПЕТРОВА", {{6, "ж"}}), {{"MAN", "T"}}},
      {"date with points", Person("ПЕТРОВ", {{8, "15.03.1960"}}), {{"DAT_BORN", "01.01.1901"}}},
      {"document kind by name", Person("ПЕТРОВ", {{18, "ВОЕННЫЙ БИЛЕТ"}}), {{"KOD_DOC", "07"}}},
      {"document kind unknown", Person("ПЕТРОВ", {{18, "ПРАВА"}}), {{"KOD_DOC", ""}}},
      {"empty series parts", Person("ПЕТРОВ", {{20, ""}, {21, ""}}), {{"PASP", "  123456"}}},
      {"quoted field with a comma",
       Person("\"ИВАНОВ, МЛАДШИЙ\""),
       {{"SURNAME", "ИВАНОВ"}, {"NAME", " МЛАДШИЙ"}, {"PATRON", "ИВАН"}, {"MAN", "T"}}},
      {"empty line",
       "",
       {{"SURNAME", ""},
        {"PASP", ""},
        {"KOD_STATE", "643"},
        {"KOD_REGION", ""},
        {"DAT_BORN", "01.01.1901"},
        {"KOD_DOC", ""}}},
      {"more than fifty fields",
       Person("МНОГОПОЛЕВ") + std::string(80, ','),
       {{"SURNAME", "МНОГОПОЛЕВ"}, {"FLAT", "15"}}},
  };
  // The total expected below relies on exactly one case having an empty surname and on another
  // case following it. With 15 cases it is 14; adding or moving a blank case changes it.
  std::vector<std::string> lines;
  for (const Case& c : cases) lines.push_back(c.line);
  const Messages messages = Run(lines);
  // Every line counts except the one after the empty line: the record before it has no surname.
  EXPECT_EQ(testing::FirstLines(messages), Messages{Added(static_cast<int>(cases.size()) - 1)});
  const std::vector<Record> persons = Persons();
  ASSERT_EQ(persons.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    for (const auto& [field, value] : cases[i].expected) {
      EXPECT_EQ(persons[i].at(field), value) << cases[i].what << ": " << field;
    }
  }
}

TEST_F(Ank2DbfTest, FilesWithoutTheQuestionnaireKind) {
  // The kind has to stand at its exact place on the fourth line. ПАЧКИ leaves АНКТ in the third
  // comma-separated field but pushes it one character to the right, and the file is refused; a
  // correct line in fifth place is refused too.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty file", ""},
      {"other kind", "01,ЗГЛВ\r\n02,ОТПР\r\n03,ПОЛУ\r\n04,ПАЧК,СЗВ1,0001\r\n" + Person("ИВАНОВ")},
      {"kind in other positions", "01\r\n02\r\n03\r\n04,ПАЧКИ,АНКТ\r\n" + Person("ИВАНОВ")},
      {"kind on the fifth line", "01\r\n02\r\n03\r\n04\r\n04,ПАЧК,АНКТ\r\n"},
  };
  for (const auto& [what, text] : cases) {
    // A separate archive per case keeps tables made by an earlier case from satisfying or breaking
    // the checks of a later one.
    TempArchive archive;
    const fs::path input = archive.dir() / "ank00.001";
    testing::WriteFile(input, In866(text));
    EXPECT_EQ(RunMode(testing::Mode("ANK2DBF"), archive, input),
              Messages{"Этот файл не содержит анкет"})
        << what;
    // A refused file adds no person record at all, unlike an accepted header without
    // questionnaires, yet the other table is still created.
    EXPECT_TRUE(ReadTable(archive.File("Post_box/ZSPI0501.DBF")).empty()) << what;
    EXPECT_TRUE(fs::exists(archive.File("Post_box/ZDOX0501.DBF"))) << what;
  }
}

TEST_F(Ank2DbfTest, HeaderWithoutQuestionnairesLeavesOneBlankRecord) {
  // The header passes the kind check, so the count is shown instead of the refusal, and the blank
  // record is not included in it.
  EXPECT_EQ(Run({}), Messages{Added(0)});
  const std::vector<Record> persons = Persons();
  ASSERT_EQ(persons.size(), 1u);
  EXPECT_EQ(persons[0].at("SURNAME"), "");
}

TEST_F(Ank2DbfTest, AShortFileIsCheckedOnItsLastLine) {
  // There is no fourth line here, so the third one, which also lacks its CR LF, decides the kind.
  // The outcome then matches a header without questionnaires.
  EXPECT_EQ(RunBytes(In866("01\r\n02\r\n04,ПАЧК,АНКТ")), Messages{Added(0)});
  EXPECT_EQ(Persons().size(), 1u);
}

TEST_F(Ank2DbfTest, CounterSkipsRecordsWithoutSurname) {
  EXPECT_EQ(Run({Person("ИВАНОВ"), Person("ПЕТРОВ"), Person("СИДОРОВ")}), Messages{Added(3)});
  // The line after the blank surname is the one not counted: ИВАНОВ and the blank line give 2,
  // СИДОРОВ adds nothing.
  EXPECT_EQ(Run({Person("ИВАНОВ"), Person(""), Person("СИДОРОВ")}), Messages{Added(2)});
  // Three records and not six: the second run starts the table afresh instead of appending to what
  // the first one wrote.
  EXPECT_EQ(Persons().size(), 3u);
}

TEST_F(Ank2DbfTest, LineThatFailsIsReportedAndTheImportGoesOn) {
  // Two different bad postal indexes: one with seven digits, one with a Cyrillic letter among the
  // digits. The message names the person by fields 3, 4 and 5 joined with spaces, and both failing
  // lines still count, hence 4.
  const Messages messages =
      Run({Person("ИВАНОВ"), Person("ПЕТРОВ", {{4, "ПЁТР"}, {5, "ПЕТРОВИЧ"}, {26, "1234567"}}),
           Person("СИДОРОВ", {{26, "62А014"}}), Person("КУЗНЕЦОВ")});
  EXPECT_EQ(testing::FirstLines(messages),
            (Messages{"Не удалось добавить запись \"ПЕТРОВ ПЁТР ПЕТРОВИЧ\"",
                      "Не удалось добавить запись \"СИДОРОВ ИВАН ИВАНОВИЧ\"", Added(4)}));
  const std::vector<Record> persons = Persons();
  ASSERT_EQ(persons.size(), 4u);
  // The failing records keep what was set before the postal index.
  EXPECT_EQ(persons[1].at("SURNAME"), "ПЕТРОВ");
  EXPECT_EQ(persons[1].at("PASP"), "65 03 123456");
  EXPECT_EQ(persons[3].at("SURNAME"), "КУЗНЕЦОВ");
  // TOWN is filled after the postal index, so this shows that a failure on one line does not cut
  // short the record of the next.
  EXPECT_EQ(persons[3].at("TOWN"), "ЕКАТЕРИНБУРГ Г");
}

TEST_F(Ank2DbfTest, BytesOfAnyKindNeverStopTheRun) {
  std::string garbage;
  // 37 is odd and so shares no factor with 256, which makes the sequence (11, 48, 85 and so on)
  // pass through every byte value once in each 256 steps. Commas, quotes and line feeds are
  // therefore included.
  for (int i = 0; i < 4000; ++i) {
    const char c = static_cast<char>((i * 37 + 11) % 256);
    if (c != '\r' && c != 26) garbage += c;  // a CR would end the line, a Ctrl-Z the file
  }
  std::string text = In866(kHeader);
  // Besides the garbage there is a line of 200001 empty fields and one of nothing but quotes. Just
  // the header and the final person are encoded, since the garbage has to reach the reader as raw
  // bytes.
  text += garbage + "\r\n" + std::string(200000, ',') + "\r\n" + std::string(100000, '"') + "\r\n" +
          In866(Person("ИВАНОВ")) + "\r\n";
  const Messages messages = RunBytes(text);
  ASSERT_FALSE(messages.empty());
  // rfind with position 0 can match only at the start, so this is a prefix test. The number is
  // left open because it depends on how the garbage splits into lines.
  EXPECT_EQ(messages.back().rfind("Добавлено ", 0), 0u);
  const std::vector<Record> persons = Persons();
  ASSERT_FALSE(persons.empty());
  // The valid person comes last in the file, so finding it in the last record proves that reading
  // got past everything before it.
  EXPECT_EQ(persons.back().at("SURNAME"), "ИВАНОВ");
}

TEST_F(Ank2DbfTest, MissingStructureFilesEndTheRun) {
  // After a failure with the income table the person table is not tried; no questionnaire is
  // read, and no message is shown.
  struct Case {
    std::vector<const char*> removed;
    std::string error;  // how the error begins
  };
  // With both files removed the error still names zdox0501.dbf, which pins the order in which the
  // tables are created.
  const std::vector<Case> cases = {
      {{"main/Fdox____.str"}, "Не могу создать таблицу zdox0501.dbf! Нет файла структуры "},
      {{"main/Fspi____.str"}, "Не могу создать таблицу zspi0501.dbf! Нет файла структуры "},
      {{"main/Fdox____.str", "main/Fspi____.str"},
       "Не могу создать таблицу zdox0501.dbf! Нет файла структуры "},
  };
  for (const Case& c : cases) {
    TempArchive archive;
    for (const char* file : c.removed) fs::remove(archive.File(file));
    const fs::path input = archive.dir() / "ank00.001";
    testing::WriteFile(input, In866(kHeader + Person("ИВАНОВ") + "\r\n"));
    Messages shown;
    // The error text is returned while ordinary messages are collected in `shown`, so the two can
    // be checked apart.
    const std::string error =
        testing::RunModeError(testing::Mode("ANK2DBF"), archive, input, &shown);
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    EXPECT_EQ(shown, Messages{}) << c.removed[0];
    EXPECT_FALSE(fs::exists(archive.File("Post_box/ZSPI0501.DBF"))) << c.removed[0];
  }
}

// A damaged reference table is a failing file, not a missing answer: the run ends with its error,
// told to the user on standard error with the file's name, and the tables stay as they were.
TEST_F(Ank2DbfTest, DamagedReferenceTableEndsTheRunWithItsError) {
  for (const char* damaged : {"kladr/K_TOWN.DBF", "tabl/DOCS.DBF"}) {
    SCOPED_TRACE(damaged);
    TempArchive archive;
    testing::WriteFile(archive.File(damaged), std::string(40, '\x03'));
    const fs::path input = archive.dir() / "ank00.001";
    // A region other than the one answered without the classifier.
    testing::WriteFile(input,
                       In866(kHeader + Person("ИВАНОВ", {{27, "ЧЕЛЯБИНСКАЯ ОБЛ"}}) + "\r\n"));
    // Runs the real program as a separate process, because the exit code and the split between
    // standard output and standard error cannot be seen through RunMode.
    const testing::ProcessOutcome outcome = testing::RunBuiltProgram(
        "telmo-import", {"ANK2DBF", "--input", input.string(), "--archive", archive.dir().string()});
    EXPECT_EQ(outcome.exit_code, 1);
    const std::string file = fs::path(damaged).filename().string();
    EXPECT_NE(outcome.err.find(file), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out.find("Добавлено"), std::string::npos) << outcome.out;
    // This archive had no person table before the run, so leaving the tables as they were means
    // that none may appear.
    EXPECT_FALSE(fs::exists(archive.File("Post_box/ZSPI0501.DBF")));
  }
}

TEST_F(Ank2DbfTest, WorkFolderFailureIsShownOnce) {
  fs::remove_all(archive_.File("work"));
  const Messages messages = Run({Person("ИВАНОВ"), Person("ПЕТРОВ"), Person("СИДОРОВ")});
  // Three persons but one folder message: the failure is not repeated for each line, and it does
  // not lower the count.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].rfind("Не могу создать папку ", 0), 0u);
  EXPECT_EQ(messages[1], Added(3));
  // The document kind is still found for the last person, so the lookup works without the work
  // folder.
  EXPECT_EQ(Persons().at(2).at("KOD_DOC"), "21");
}

}  // namespace
}  // namespace telmo
