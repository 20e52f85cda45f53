// The converter start on a scratch archive: the tables created in order, the first failure
// ending the start with the table and its cause named, and the person table opened only when
// every table was made.
#include "records/converter_start.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run/program.h"
#include "platform/error.h"
#include "run/settings.h"
#include "tables/output_tables.h"
#include "tests/support/test_archive.h"
#include "files/paths.h"

namespace telmo {
namespace {
namespace fs = std::filesystem;

// The name is a prefix for the kind of table, the two year digits and the month padded to two
// digits: month 1 of 05 gives zdox0501.
TEST(ConverterStartTest, YearTableNames) {
  EXPECT_EQ(YearTableName(kYearIncome, "05", 1), "zdox0501");
  EXPECT_EQ(YearTableName(kYearTransferredTax, "05", 12), "zper0512");
  EXPECT_EQ(YearTableName(kYearDecemberPersons, "06", 12), "zspi0612");
  const NewTable persons = TableOf(kYearPersons, "zspi0601");
  EXPECT_EQ(persons.name, "zspi0601");
  EXPECT_EQ(persons.structure_file, "Fspi____.str");
}

// No input is opened on this run, so there is no year to return and the view must stay hidden.
TEST(ConverterStartTest, NothingBeginsWithoutAChosenFile) {
  testing::TempArchive archive;
  Program program = LoadProgram(archive.dir());
  testing::FakeView view;
  telmo::Run run(view, program);
  EXPECT_EQ(BeginYearTables(run), std::nullopt);
  EXPECT_FALSE(view.visible);
}

// The first table that cannot be made ends the start with one error that names the table and
// what is wrong with its structure file; nothing is shown, and the person table stays closed.
TEST(ConverterStartTest, TheFirstFailedCreationEndsTheStartNamingTableAndCause) {
  struct Case {
    const char* what;
    std::vector<const char*> missing;  // structure files removed
    const char* folder;                // a structure file replaced by a folder of its name
    const char* damaged;               // a structure file replaced by bytes of no table
    ErrorKind kind;
    std::string message;  // "" when every table is made
  };
  const std::string kSpis = "Не могу создать таблицу zspi0501.dbf! ";
  const std::vector<Case> cases = {
      {"all there", {}, nullptr, nullptr, ErrorKind::kIo, ""},
      {"missing",
       {"main/Fspi____.str"},
       nullptr,
       nullptr,
       ErrorKind::kIo,
       kSpis + "Нет файла структуры '@/main/Fspi____.str'"},
      {"two missing: the first is named",
       {"main/Fdox____.str", "main/Fper____.str"},
       nullptr,
       nullptr,
       ErrorKind::kIo,
       "Не могу создать таблицу zdox0501.dbf! Нет файла структуры '@/main/Fdox____.str'"},
      {"unreadable",
       {},
       "main/Fspi____.str",
       nullptr,
       ErrorKind::kIo,
       kSpis + "Файл структуры '@/main/Fspi____.str' не читается"},
      {"damaged",
       {},
       nullptr,
       "main/Fspi____.str",
       ErrorKind::kCorrupt,
       kSpis + "Файл структуры '@/main/Fspi____.str' повреждён"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempArchive archive;
    for (const char* file : c.missing) fs::remove(archive.File(file));
    if (c.folder) {
      fs::remove(archive.File(c.folder));
      fs::create_directory(archive.dir() / c.folder);
    }
    if (c.damaged) testing::WriteFile(archive.File(c.damaged), "FIELD_NAME,FIELD_TYPE\r\n");
    const fs::path input = archive.dir() / "input.txt";
    testing::WriteFile(input, "line\r\n");
    Program program = LoadProgram(archive.dir());
    testing::FakeView view;
    telmo::Run run(view, program);
    // The output folder as the run frame resolves it, inside the archive.
    run.SetOutputFolder(PathTo1251(archive.dir()) + "\\Post_box\\");
    run.OpenInput(input);
    const std::optional<std::string> year = BeginYearTables(run);
    ASSERT_EQ(year, "05");
    TableComponent person(run.workspace(), kPersonTable, run.OutputFolder());
    std::string message;
    try {
      CreateTablesOpenPerson(run,
                             {{"zdox0501", "Fdox____.str"},
                              {"zspi0501", "Fspi____.str"},
                              {"zper0501", "Fper____.str"}},
                             "zspi0501", person);
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), c.kind);
      message = error.what();
    }
    // The archive's "main" folder is named as the run resolved it, with the system's separators.
    std::string expected = c.message;
    if (const size_t at = expected.find("@/main/"); at != std::string::npos)
      expected.replace(at, 7, PathToUtf8(archive.dir() / "main" / ""));
    EXPECT_EQ(message.substr(0, expected.size()), expected);
    EXPECT_EQ(message.find('\n'), std::string::npos);
    EXPECT_EQ(view.messages, std::vector<std::string>{});
    EXPECT_EQ(person.Active(), c.message.empty());
    if (c.message.empty()) {
      EXPECT_EQ(person.TableName, "ZSPI0501.DBF");
    }
    person.Deactivate();
  }
}

}  // namespace
}  // namespace telmo
