/*
 * Loads the program from scratch archive folders and checks the folder, the settings path and the
 * report year it derives from them, with settings files written first where a test needs one.
 */
#include "run/program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/scratch_dir.h"
#include "tests/support/test_archive.h"
#include "files/paths.h"

namespace telmo {
namespace {

namespace fs = std::filesystem;
using testing::WriteFile;

TEST(ProgramTest, FoldersAreBuiltFromTheArchiveFolder) {
  testing::ScratchDir archive;
  const std::string folder = PathTo1251(archive.path());
  // Joining an empty name adds a trailing separator, and both spellings must give the same folder
  // without one.
  for (const fs::path& given : {archive.path(), archive.path() / ""}) {
    const Program program = LoadProgram(given);
    EXPECT_EQ(program.folder, folder) << given;
    EXPECT_EQ(program.path, folder + "\\") << given;
    // No settings file exists here; the path still names the one that would be used.
    EXPECT_EQ(program.settings->path(), archive / "TELMO.INI");
  }
}

TEST(ProgramTest, SettingsFileIsFoundInAnyLetterCase) {
  testing::ScratchDir archive;
  WriteFile(archive / "Telmo.Ini", "[main]\r\notchgod=9\r\n");
  const Program program = LoadProgram(archive.path());
  EXPECT_EQ(program.settings->path(), archive / "Telmo.Ini");
  // The section and the key are in lower case here, so they too are matched in any case.
  EXPECT_EQ(program.report_year, "2007");
}

TEST(ProgramTest, ReportYearFromOtchGod) {
  struct Case {
    const char* ini;  // nullptr: no settings file
    const char* year;
  };
  // A value of 8 gives 2006, in decimal or as 0x8, and 9 gives 2007 above. A missing file, section
  // or number falls back to 2005.
  const Case cases[] = {
      {nullptr, "2005"},
      {"[Main]\r\nOtchGod=8\r\n", "2006"},
      {"[Main]\r\nOtchGod=0x8\r\n", "2006"},
      {"[Main]\r\nOtchGod=abc\r\n", "2005"},
      {"[Main]\r\nOtchGod=\r\n", "2005"},
      {"[Other]\r\nOtchGod=8\r\n", "2005"},
  };
  for (const Case& c : cases) {
    testing::ScratchDir archive;
    if (c.ini != nullptr) WriteFile(archive / "TELMO.INI", c.ini);
    EXPECT_EQ(LoadProgram(archive.path()).report_year, c.year) << (c.ini ? c.ini : "no file");
  }
}

TEST(ProgramTest, StartUpWritesNothing) {
  testing::ScratchDir archive;
  LoadProgram(archive.path());
  EXPECT_TRUE(fs::is_empty(archive.path()));
}

}  // namespace
}  // namespace telmo
