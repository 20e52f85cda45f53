// Mode IMPORTNDFL02 end to end: text statement files (code page 866) into the person table.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "run/settings.h"
#include "tests/support/test_archive.h"

namespace telmo::testing {
namespace {

namespace fs = std::filesystem;

// Year code 05: "OtchGod" 7.
class Ndfl02Test : public ::testing::Test {
 protected:
  void SetUp() override { IniFile(archive_.File("TELMO.INI")).WriteString("Main", "OtchGod", "7"); }

  // Runs the mode on `lines` (UTF-8), written in 866 with CR LF after each line, or after all
  // but the last when `final_line_end` is false.
  std::vector<std::string> Run(const std::vector<std::string>& lines, bool final_line_end = true) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
      text += lines[i];
      if (final_line_end || i + 1 < lines.size()) text += "\r\n";
    }
    return RunBytes(In866(text));
  }

  std::vector<std::string> RunBytes(const std::string& bytes) {
    const fs::path input = archive_.dir() / "input.txt";
    WriteFile(input, bytes);
    return RunMode(testing::Mode("IMPORTNDFL02"), archive_, input);
  }

  std::vector<Record> Persons() const { return ReadTable(archive_.File("Post_box/ZSPI0501.DBF")); }

  TempArchive archive_;
};

TEST_F(Ndfl02Test, SampleFileWritesEveryPerson) {
  const auto messages = RunMode(testing::Mode("IMPORTNDFL02"), archive_,
                                fs::path(TELMO_SOURCE_DIR) / "samples/input/ndfl02.txt");
  // The file's income lines are not converted: the closing message says so on its second line.
  EXPECT_EQ(testing::FirstLines(messages), std::vector<std::string>{"Добавлено 4 строк"});

  const std::vector<Record> persons = Persons();
  ASSERT_EQ(persons.size(), 4u);
  const Record& ivanov = persons[0];
  EXPECT_EQ(ivanov.at("INN"), "770512345678");
  EXPECT_EQ(ivanov.at("REZIDENT"), "T");
  EXPECT_EQ(ivanov.at("SURNAME"), "Иванов");
  EXPECT_EQ(ivanov.at("NAME"), "Иван");
  EXPECT_EQ(ivanov.at("PATRON"), "Петрович");
  EXPECT_EQ(ivanov.at("DAT_BORN"), "12.03.1975");
  EXPECT_EQ(ivanov.at("DOP_PASP"), "21 45 03 123456");
  EXPECT_EQ(ivanov.at("KOD_DOC"), "21");
  EXPECT_EQ(ivanov.at("PASP"), "45 03 123456");
  EXPECT_EQ(ivanov.at("NOM_PF"), "112-233-445 95");
  EXPECT_EQ(ivanov.at("DOP_ADRS"), "643,115093,77,,,,Люсиновская ул,36,1,12");
  EXPECT_EQ(ivanov.at("KOD_STATE"), "643");
  EXPECT_EQ(ivanov.at("FACE_PI"), "115093");
  EXPECT_EQ(ivanov.at("KOD_REGION"), "77");
  EXPECT_EQ(ivanov.at("TOWN"), "МОСКВА Г");
  EXPECT_EQ(ivanov.at("DISTRICT"), "МОСКВА Г");
  EXPECT_EQ(ivanov.at("PUNKT"), "МОСКВА Г");
  EXPECT_EQ(ivanov.at("STREET"), "Люсиновская ул");
  EXPECT_EQ(ivanov.at("HOUSE"), "36");
  EXPECT_EQ(ivanov.at("KOR"), "1");
  EXPECT_EQ(ivanov.at("FLAT"), "12");
  for (const char* field : {"L_MAIN", "L_SVID", "SINGL_ROD", "MAN", "L_OLD"}) {
    EXPECT_EQ(ivanov.at(field), "F") << field;
  }

  EXPECT_EQ(persons[1].at("TOWN"), "САНКТ-ПЕТЕРБУРГ Г");
  EXPECT_EQ(persons[1].at("KOR"), "");
  EXPECT_EQ(persons[2].at("DISTRICT"), "ЛЮБЕРЕЦКИЙ Р-Н");
  EXPECT_EQ(persons[2].at("PUNKT"), "ЛЮБЕРЦЫ Г");
  const Record& smith = persons[3];
  EXPECT_EQ(smith.at("REZIDENT"), "F");
  EXPECT_EQ(smith.at("PATRON"), "");
  EXPECT_EQ(smith.at("KOD_DOC"), "10");
  EXPECT_EQ(smith.at("KOD_STATE"), "840");
  EXPECT_EQ(smith.at("TOWN"), "");

  // The income table of the year is created and left empty.
  EXPECT_TRUE(ReadTable(archive_.File("Post_box/ZDOX0501.DBF")).empty());
}

struct LineCase {
  const char* name;
  std::vector<std::string> lines;  // the lines of one person block
  std::vector<std::pair<std::string, std::string>> expected;
};

void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.name;
}

class Ndfl02LineTest : public Ndfl02Test, public ::testing::WithParamInterface<LineCase> {};

TEST_P(Ndfl02LineTest, StoresTheFields) {
  std::vector<std::string> lines = {"header", "@@@"};
  lines.insert(lines.end(), GetParam().lines.begin(), GetParam().lines.end());
  lines.insert(lines.end(), {"@@@", "==="});
  Run(lines);
  const std::vector<Record> persons = Persons();
  ASSERT_EQ(persons.size(), 1u);
  for (const auto& [field, value] : GetParam().expected) {
    EXPECT_EQ(persons[0].at(field), value) << field;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Ndfl02LineTest,
    ::testing::Values(
        LineCase{
            "SurnameOnly", {"ФИО:Сидоров"}, {{"SURNAME", "Сидоров"}, {"NAME", ""}, {"PATRON", ""}}},
        LineCase{"FourNameParts",
                 {"ФИО:Ли,Мин,Хо,Чан"},
                 {{"SURNAME", "Ли"}, {"NAME", "Мин"}, {"PATRON", "Хо,Чан"}}},
        LineCase{"NamesCutToStoredWidths",
                 {"ФИО:Константинопольская-Кузнецова,Александрина-Мария,Константиновна-Оглы"},
                 {{"SURNAME", "Константинопольская-"},
                  {"NAME", "Александрина-"},
                  {"PATRON", "Константиновна-"}}},
        LineCase{"LaterNameLineEmptiesNames",
                 {"ФИО:Сидоров,Пётр,Ильич", "ФИО:Сидоров"},
                 {{"NAME", ""}, {"PATRON", ""}}},
        LineCase{"StatusOtherThan1Or2", {"СтатусФЛ:1", "СтатусФЛ:3"}, {{"REZIDENT", "T"}}},
        LineCase{"StatusEmpty", {"СтатусФЛ:"}, {{"REZIDENT", "F"}}},
        LineCase{"StatusNonResident", {"СтатусФЛ:1", "СтатусФЛ:2"}, {{"REZIDENT", "F"}}},
        LineCase{"MarkerWithLeadingBlankIgnored", {" ИННФЛ:123456789012"}, {{"INN", ""}}},
        LineCase{"InnCutTo12", {"ИННФЛ:1234567890123456"}, {{"INN", "123456789012"}}},
        LineCase{"DocumentParts",
                 {"УдЛичн:21 4503 123456"},
                 {{"KOD_DOC", "21"}, {"PASP", "4503 123456"}, {"DOP_PASP", "21 4503 123456"}}},
        LineCase{"ShortDocument", {"УдЛичн:2"}, {{"KOD_DOC", "2"}, {"PASP", ""}}},
        LineCase{"BirthDateOneDigitParts", {"ДатаРожд:1.2.1980"}, {{"DAT_BORN", "01.02.1980"}}},
        LineCase{"InvalidBirthDateKeepsEarlier",
                 {"ДатаРожд:15.05.1960", "ДатаРожд:31.02.1980", "ДатаРожд:1980-05-15"},
                 {{"DAT_BORN", "15.05.1960"}}},
        LineCase{"InsuranceNumberCut",
                 {"НомСтрСвид:112-233-445 95 и ещё"},
                 {{"NOM_PF", "112-233-445 95"}}},
        LineCase{"MoscowWithoutTown",
                 {"АдрМЖ:,,77,,,,,,,"},
                 {{"KOD_STATE", "643"},
                  {"TOWN", "МОСКВА Г"},
                  {"DISTRICT", "МОСКВА Г"},
                  {"PUNKT", "МОСКВА Г"},
                  {"KOR", ""},
                  {"FACE_PI", ""}}},
        LineCase{
            "AddressWithoutComma",
            {"АдрМЖ:ЕКАТЕРИНБУРГ"},
            {{"KOD_STATE", "ЕКА"}, {"DOP_ADRS", "ЕКАТЕРИНБУРГ"}, {"TOWN", ""}, {"KOD_REGION", ""}}},
        LineCase{"EmptyItemsKeepEarlierAddress",
                 {"АдрМЖ:643,620000,66,,ЕКАТЕРИНБУРГ Г,,Ленина ул,5,2,10", "АдрМЖ:643,,,,,,,7,,"},
                 {{"FACE_PI", "620000"},
                  {"KOD_REGION", "66"},
                  {"TOWN", "ЕКАТЕРИНБУРГ Г"},
                  {"STREET", "Ленина ул"},
                  {"HOUSE", "7"},
                  {"KOR", "2"},
                  {"FLAT", "10"}}},
        LineCase{"EmptyCountryEmptiesTheFieldBeforeDefault",
                 {"АдрМЖ:398,,,,,,,,,", "АдрМЖ:,,,,,,,,,"},
                 {{"KOD_STATE", "643"}}},
        LineCase{"FlatIsTheRestOfTheLine", {"АдрМЖ:643,,,,,,,1,,2,3"}, {{"FLAT", "2,3"}}},
        LineCase{"ItemsCutToWidths",
                 {"АдрМЖ:6430,1234567,770,,,,,1234567890,123,12345"},
                 {{"KOD_STATE", "643"},
                  {"FACE_PI", "123456"},
                  {"KOD_REGION", "77"},
                  {"HOUSE", "1234567"},
                  {"KOR", "12"},
                  {"FLAT", "1234"}}},
        LineCase{"PostalIndexNotANumberStoresZero",
                 {"АдрМЖ:643,12А456,66,,,,,,,"},
                 {{"FACE_PI", "0"}, {"KOD_REGION", "66"}}},
        LineCase{"UnknownLinesIgnored",
                 {"Доход:01,2000,35000.00", "ИНН:999", "фио:нет"},
                 {{"INN", ""}, {"SURNAME", ""}}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

TEST_F(Ndfl02Test, FileWithoutBlocksLeavesOneBlankRecord) {
  for (const std::vector<std::string>& lines :
       {std::vector<std::string>{"header", "ФИО:Иванов,Иван,Петрович"},
        std::vector<std::string>{"header", "@@@", "===", "ФИО:Иванов,Иван,Петрович"},
        std::vector<std::string>{}}) {
    EXPECT_EQ(Run(lines), std::vector<std::string>{"Добавлено 0 строк"});
    const std::vector<Record> persons = Persons();
    ASSERT_EQ(persons.size(), 1u);
    EXPECT_EQ(persons[0].at("SURNAME"), "");
    EXPECT_EQ(persons[0].at("L_MAIN"), "");
  }
}

TEST_F(Ndfl02Test, TwoMarkersInARowBeginAnEmptyRecord) {
  EXPECT_EQ(Run({"@@@", "@@@", "ФИО:Петров,Пётр,Петрович", "@@@", "==="}),
            std::vector<std::string>{"Добавлено 1 строк"});
  const std::vector<Record> persons = Persons();
  ASSERT_EQ(persons.size(), 2u);
  EXPECT_EQ(persons[0].at("SURNAME"), "");
  EXPECT_EQ(persons[0].at("MAN"), "F");
  EXPECT_EQ(persons[1].at("SURNAME"), "Петров");
}

TEST_F(Ndfl02Test, CounterTestsTheRecordBeingLeft) {
  // One for the state before the first person, one for the first person; the last record is
  // never tested.
  EXPECT_EQ(Run({"@@@", "ФИО:Петров", "@@@", "ИННФЛ:123", "@@@", "==="}),
            std::vector<std::string>{"Добавлено 2 строк"});
  EXPECT_EQ(Persons().size(), 2u);
}

TEST_F(Ndfl02Test, LastLineOfAFileWithoutEndMarkerIsParsed) {
  for (const bool final_line_end : {true, false}) {
    Run({"@@@", "ФИО:Петров,Пётр", "@@@", "ФИО:Сидоров,Иван", "АдрМЖ:643,101000,77,,,,,,,"},
        final_line_end);
    const std::vector<Record> persons = Persons();
    ASSERT_EQ(persons.size(), 2u);
    EXPECT_EQ(persons[1].at("SURNAME"), "Сидоров");
    EXPECT_EQ(persons[1].at("FACE_PI"), "101000");
    EXPECT_EQ(persons[1].at("TOWN"), "МОСКВА Г");
  }
  // The only data line of a block stands last in the file.
  Run({"@@@", "ИННФЛ:770512345678"}, /*final_line_end=*/false);
  const std::vector<Record> persons = Persons();
  ASSERT_EQ(persons.size(), 1u);
  EXPECT_EQ(persons[0].at("INN"), "770512345678");
}

TEST_F(Ndfl02Test, EndMarkerInsideABlockIsIgnored) {
  Run({"@@@", "ФИО:Петров", "===", "ИННФЛ:123", "@@@", "==="});
  const std::vector<Record> persons = Persons();
  ASSERT_EQ(persons.size(), 1u);
  EXPECT_EQ(persons[0].at("INN"), "123");
}

// A table that cannot be created ends the run with its error and no message; the tables of the
// run before stay.
TEST_F(Ndfl02Test, CreationFailureEndsTheRunAndKeepsTheTablesBefore) {
  Run({"@@@", "ФИО:Петров", "@@@", "==="});
  ASSERT_EQ(Persons().size(), 1u);
  const fs::path input = archive_.dir() / "next.txt";
  testing::WriteFile(input, In866("@@@\r\nФИО:Сидоров\r\n@@@\r\n===\r\n"));
  fs::remove(archive_.File("main/Fspi____.str"));
  std::vector<std::string> shown;
  EXPECT_EQ(testing::RunModeError(testing::Mode("IMPORTNDFL02"), archive_, input, &shown)
                .rfind("Не могу создать таблицу zspi0501.dbf! Нет файла структуры ", 0),
            0u);
  EXPECT_EQ(shown, std::vector<std::string>{});
  ASSERT_EQ(Persons().size(), 1u);
  EXPECT_EQ(Persons()[0].at("SURNAME"), "Петров");

  fs::remove(archive_.File("main/Fdox____.str"));
  EXPECT_EQ(testing::RunModeError(testing::Mode("IMPORTNDFL02"), archive_, input)
                .rfind("Не могу создать таблицу zdox0501.dbf! ", 0),
            0u);
  EXPECT_EQ(Persons().size(), 1u);
}

TEST_F(Ndfl02Test, MalformedInputNeverStopsTheRun) {
  // A binary file: every byte value, CR and LF among them, but no Ctrl-Z before the end.
  std::mt19937 random(7);
  std::string binary;
  for (int i = 0; i < 200000; ++i) {
    char c = static_cast<char>(random() % 256);
    binary += c == 26 ? ' ' : c;
  }
  const std::vector<std::string> messages = RunBytes(binary);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("Добавлено ", 0), 0u);

  // A very long line inside a block, then a person.
  const std::string long_line = "ФИО:" + std::string(1 << 20, 'x');
  EXPECT_EQ(testing::FirstLines(
                RunBytes(In866("@@@\r\n" + long_line + "\r\n@@@\r\nФИО:Петров\r\n@@@\r\n===\r\n"))),
            std::vector<std::string>{"Добавлено 2 строк"});
  const std::vector<Record> persons = Persons();
  ASSERT_EQ(persons.size(), 2u);
  EXPECT_EQ(persons[0].at("SURNAME"), std::string(20, 'x'));
  EXPECT_EQ(persons[1].at("SURNAME"), "Петров");
}

}  // namespace
}  // namespace telmo::testing
