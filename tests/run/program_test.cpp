#include "run/program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "tests/support/scratch_dir.h"
#include "tests/support/test_archive.h"
#include "text/paths.h"

namespace telmo {
namespace {

namespace fs = std::filesystem;
using testing::WriteFile;

TEST(ProgramTest, FoldersAreBuiltFromTheArchiveFolder) {
  testing::ScratchDir archive;
  const std::string folder = PathTo1251(archive.path());
  for (const fs::path& given : {archive.path(), archive.path() / ""}) {
    const Program program = LoadProgram(given);
    EXPECT_EQ(program.folder, folder) << given;
    EXPECT_EQ(program.path, folder + "\\") << given;
    EXPECT_EQ(program.settings->path(), archive / "TELMO.INI");
  }
}

TEST(ProgramTest, SettingsFileIsFoundInAnyLetterCase) {
  testing::ScratchDir archive;
  WriteFile(archive / "Telmo.Ini", "[main]\r\notchgod=9\r\n");
  const Program program = LoadProgram(archive.path());
  EXPECT_EQ(program.settings->path(), archive / "Telmo.Ini");
  EXPECT_EQ(program.report_year, "2007");
}

TEST(ProgramTest, ReportYearFromOtchGod) {
  struct Case {
    const char* ini;  // nullptr: no settings file
    const char* year;
  };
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

TEST(ProgramTest, NewUnicIsADecimalNumberBelow99999999) {
  testing::ScratchDir archive;
  Program program = LoadProgram(archive.path());
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string unic = program.NewUnic();
    ASSERT_FALSE(unic.empty());
    ASSERT_LE(unic.size(), 8u) << unic;
    ASSERT_EQ(unic.find_first_not_of("0123456789"), std::string::npos) << unic;
    ASSERT_TRUE(unic == "0" || unic[0] != '0') << unic;
    ASSERT_LE(std::stoll(unic), 99999998) << unic;
    seen.insert(unic);
  }
  EXPECT_GT(seen.size(), 990u);  // drawn, not repeated
}

}  // namespace
}  // namespace telmo
