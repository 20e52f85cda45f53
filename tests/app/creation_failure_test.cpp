// A table that cannot be created ends the run: one error line naming the table and its structure
// file, no count message, exit code 1, and every table, index and undo set of the archive as the
// run before left it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "files/paths.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_archive.h"

namespace telmo {
namespace {

namespace fs = std::filesystem;

const fs::path kSamples = fs::path(TELMO_SOURCE_DIR) / "samples" / "input";

struct FailureCase {
  std::string word;
  std::string sample;
  std::vector<std::string> removed;  // below the archive folder
  std::string table;                 // the one the error names
  std::string structure_file;        // and its structure file
};

testing::ProcessOutcome RunBatch(const std::string& word, const fs::path& input,
                                 const fs::path& archive, const fs::path& summary) {
  return testing::RunBuiltProgram(
      "telmo-import", {word, "--input", PathToUtf8(input), "--archive", PathToUtf8(archive),
                       "--summary", PathToUtf8(summary)});
}

// Every mode that writes tables, after a run on its own sample: without the archive's "main\"
// folder (IMPORTXML has 26 tables to create, and says it once), or without one structure file.
TEST(CreationFailureTest, EndsTheRunWithOneLineAndChangesNoByteOfTheArchive) {
  const std::string ank = "ank00.001";
  const std::vector<FailureCase> cases = {
      {"IMPORTNDFL02", "ndfl02.txt", {"main"}, "zdox0501.dbf", "Fdox____.str"},
      {"IMPORTXML", "ndfl_statements.xml", {"main"}, "zdox0501.dbf", "Fdox____.str"},
      {"IMPORTXML06", "ДОХОД_2НДФЛ_7701_7701234567_2006.xml", {"main"}, "dox.dbf", "Doxod.str"},
      {"ANK2DBF", ank, {"main"}, "zdox0501.dbf", "Fdox____.str"},
      {"ANK2DBF", ank, {"main/Fspi____.str"}, "zspi0501.dbf", "Fspi____.str"},
      {"ANKXML2DBF",
       "PFR-700-Y-2005-ORG-075-001-012345-DCK-00001-DPT-000000-DCK-00000.xml",
       {"main/Fspi____.str"},
       "zspi0501.dbf",
       "Fspi____.str"},
      {"SZVXML2DBF",
       "PFR-700-Y-2005-ORG-075-001-012345-DCK-00002-DPT-000000-DCK-00000.xml",
       {"main"},
       "zdox0501.dbf",
       "Fdox____.str"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.word + " without " + c.removed[0]);
    testing::TempArchive archive;
    testing::ScratchDir io;
    const fs::path input = kSamples / PathFromUtf8(c.sample);
    const testing::ProcessOutcome first = RunBatch(c.word, input, archive.dir(), io / "1.json");
    ASSERT_EQ(first.exit_code, 0) << first.err;
    for (const std::string& removed : c.removed) fs::remove_all(archive.File(removed));
    const std::map<std::string, std::string> before = testing::FilesBelow(archive.dir());

    const fs::path summary = io / "2.json";
    const testing::ProcessOutcome failed = RunBatch(c.word, input, archive.dir(), summary);
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.out, "");
    const std::string start =
        "telmo-import: Не могу создать таблицу " + c.table + "! Нет файла структуры ";
    EXPECT_EQ(failed.err.rfind(start, 0), 0u) << failed.err;
    EXPECT_NE(failed.err.find(c.structure_file + "'\n"), std::string::npos) << failed.err;
    EXPECT_EQ(failed.err.find('\n'), failed.err.size() - 1) << failed.err;
    EXPECT_TRUE(testing::FilesBelow(archive.dir()) == before) << "the archive changed";
    const std::string account = testing::ReadFile(summary);
    EXPECT_NE(account.find("\"result\": \"error\""), std::string::npos) << account;
    EXPECT_NE(account.find("\"tables\": []"), std::string::npos) << account;
    EXPECT_NE(account.find("\"messages\": []"), std::string::npos) << account;
  }
}

}  // namespace
}  // namespace telmo
