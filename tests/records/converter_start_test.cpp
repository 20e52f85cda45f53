// The converter start on a scratch archive: the tables created in order, the creations after a
// failure tried or not as the mode asks, each failure named, and the person table opened only
// when every table was made.
#include "records/converter_start.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run/program.h"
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

TEST(ConverterStartTest, CreationsAfterAFailureAreTriedAsAskedAndEachFailureNamed) {
  using enum AfterFailedCreation;
  struct Case {
    std::vector<const char*> removed;
    AfterFailedCreation after_failure;
    std::vector<std::string> messages;
  };
  // A creation is made to fail by removing the structure file it needs. With Fdox and Fper both
  // missing, kGoOn still tries the third table and gives two messages, while kStop ends at the
  // first and gives one.
  const std::vector<Case> cases = {
      {{}, kGoOn, {}},
      {{}, kStop, {}},
      {{"main/Fspi____.str"}, kGoOn, {"Не могу создать таблицу zspi0501.dbf!"}},
      {{"main/Fdox____.str", "main/Fper____.str"},
       kGoOn,
       {"Не могу создать таблицу zdox0501.dbf!", "Не могу создать таблицу zper0501.dbf!"}},
      {{"main/Fdox____.str", "main/Fper____.str"},
       kStop,
       {"Не могу создать таблицу zdox0501.dbf!"}},
  };
  for (const Case& c : cases) {
    // Each case gets its own archive, so files removed for one case are back for the next.
    testing::TempArchive archive;
    for (const char* file : c.removed) fs::remove(archive.File(file));
    const fs::path input = archive.dir() / "input.txt";
    testing::WriteFile(input, "line\r\n");
    Program program = LoadProgram(archive.dir());
    testing::FakeView view;
    telmo::Run run(view, program);
    // The output folder as the run frame resolves it, inside the archive.
    run.SetOutputFolder(PathTo1251(archive.dir()) + "\\Post_box\\");
    run.OpenInput(input);
    const std::optional<std::string> year = BeginYearTables(run);
    // The table names below are written out with 05, so a different year would make the rest of
    // the case meaningless.
    ASSERT_EQ(year, "05");
    TableComponent person(run.workspace(), kPersonTable, run.OutputFolder());
    const bool started = CreateTablesOpenPerson(
        run,
        {{"zdox0501", "Fdox____.str"}, {"zspi0501", "Fspi____.str"}, {"zper0501", "Fper____.str"}},
        "zspi0501", person, c.after_failure);
    // One flag decides both results: a single missing structure file, even one of another table,
    // must keep the person table closed.
    const bool all_created = c.removed.empty();
    EXPECT_EQ(started, all_created) << c.messages.size();
    EXPECT_EQ(person.Active(), all_created) << c.messages.size();
    EXPECT_EQ(view.messages, c.messages);
    if (all_created) {
      // The component reports the opened table in upper case and with its extension, although
      // zspi0501 was asked for.
      EXPECT_EQ(person.TableName, "ZSPI0501.DBF");
    }
    // Runs for the failed cases too, where the table was never opened, so deactivating a closed
    // component has to be harmless.
    person.Deactivate();
  }
}

}  // namespace
}  // namespace telmo
