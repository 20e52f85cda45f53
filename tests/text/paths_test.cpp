/*
 * Checks path handling on a real scratch folder: path text in code page 1251, with either kind of
 * slash, is matched to existing names without regard to case. The fixture creates Tabl/DOCS.DBF,
 * and the tests reach it through other spellings. Copying, deleting and creating folders go
 * through the same matching, so a new spelling of an existing file leads to that file. One test
 * without the fixture covers the conversions between paths, UTF-8 and 1251.
 */
#include "text/paths.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/scratch_dir.h"
#include "text/codepage.h"
#include "text/error.h"

namespace telmo {
namespace {
namespace fs = std::filesystem;

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch_.path();
    fs::create_directories(root_ / "Tabl");
    std::ofstream(root_ / "Tabl" / "DOCS.DBF") << "x";
    // The functions under test take 1251 text, so the root is converted once and the tests append
    // their components to it.
    base_ = PathTo1251(root_);
  }
  testing::ScratchDir scratch_{"paths"};
  fs::path root_;
  std::string base_;
};

TEST_F(PathsTest, ResolvesEveryComponentWithoutRegardToCase) {
  EXPECT_EQ(ResolvePath(base_ + "\\tabl\\docs.dbf"), root_ / "Tabl" / "DOCS.DBF");
  EXPECT_EQ(ResolvePath(base_ + "/TABL/Docs.Dbf"), root_ / "Tabl" / "DOCS.DBF");
  EXPECT_TRUE(FileExists(base_ + "\\\\tabl\\DOCS.dbf"));  // a doubled separator is harmless
}

TEST_F(PathsTest, NewNamesKeepTheirSpellingAndMeetLaterSpellings) {
  // Neither the folder nor the file exists yet, and ResolvePath still answers, keeping the
  // spelling it was given. Once both exist, the upper-case spelling leads back to these names.
  const fs::path created = ResolvePath(base_ + "\\Post_box\\zspi0301.dbf");
  EXPECT_EQ(created, root_ / "Post_box" / "zspi0301.dbf");
  CreateFolder(base_ + "\\Post_box\\");
  std::ofstream(ResolvePath(base_ + "\\Post_box\\zspi0301.dbf")) << "x";
  EXPECT_EQ(ResolvePath(base_ + "\\POST_BOX\\ZSPI0301.DBF"), root_ / "Post_box" / "zspi0301.dbf");
}

TEST_F(PathsTest, CyrillicNamesMatchWithoutRegardToCase) {
  std::ofstream(root_ / PathFromUtf8("Доход.xml")) << "x";
  EXPECT_EQ(ResolvePath(base_ + Cp1251("\\ДОХОД.XML")), root_ / PathFromUtf8("Доход.xml"));
}

TEST(PathTextTest, PathsAsUtf8And1251AndQuoted) {
  const std::string utf8 = "Архив/Post_box/Доход.xml";
  const fs::path path = PathFromUtf8(utf8);
  EXPECT_EQ(PathToUtf8(path), utf8);
  EXPECT_EQ(PathTo1251(path), Cp1251(utf8));
  EXPECT_EQ(PathToUtf8(path.filename()), "Доход.xml");
  EXPECT_EQ(PathToUtf8(fs::path()), "");
  EXPECT_EQ(QuotedPath(fs::path("arch") / "TELMO.INI"),
            "'" + (fs::path("arch") / "TELMO.INI").string() + "'");
  EXPECT_EQ(QuotedPath(fs::path()), "''");
}

TEST_F(PathsTest, CopyOverwritesAndDeleteIgnoresMissingFiles) {
  EXPECT_TRUE(CopyFileOver(base_ + "\\tabl\\docs.dbf", base_ + "\\tabl\\COPY.DBF"));
  // The lower-case target resolves to the COPY.DBF made one line above and overwrites it.
  EXPECT_TRUE(CopyFileOver(base_ + "\\tabl\\docs.dbf", base_ + "\\tabl\\copy.dbf"));
  EXPECT_TRUE(fs::exists(root_ / "Tabl" / "COPY.DBF"));
  // A missing source is reported by false, whereas a target that cannot be written throws, as a
  // later test shows.
  EXPECT_FALSE(CopyFileOver(base_ + "\\missing", base_ + "\\tabl\\x"));
  DeleteFileIgnoringErrors(base_ + "\\tabl\\COPY.dbf");
  EXPECT_FALSE(fs::exists(root_ / "Tabl" / "COPY.DBF"));
  DeleteFileIgnoringErrors(base_ + "\\nothing\\here");
}

TEST_F(PathsTest, CopyReplacesTheWholeContents) {
  std::string contents(3 * 1024 * 1024 + 17, '\0');  // more than one piece of every copy path
  // The pattern repeats every 251 bytes, which divides no power of two, so a piece copied to the
  // wrong place would not match.
  for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 7 % 251);
  std::ofstream(root_ / "Tabl" / "big.dbf", std::ios::binary) << contents;
  // The old target is longer than the source, so a copy that failed to cut it would leave a tail
  // of 'o' bytes.
  std::ofstream(root_ / "Tabl" / "old.dbf", std::ios::binary) << std::string(5 * 1024 * 1024, 'o');
  ASSERT_TRUE(CopyFileOver(base_ + "\\tabl\\big.dbf", base_ + "\\tabl\\old.dbf"));
  std::ifstream copy(root_ / "Tabl" / "old.dbf", std::ios::binary);
  const std::string copied((std::istreambuf_iterator<char>(copy)),
                           std::istreambuf_iterator<char>());
  // Compared inside EXPECT_TRUE so that a failure prints the size and not megabytes of contents.
  EXPECT_TRUE(copied == contents) << copied.size();
}

TEST_F(PathsTest, CopyThatCannotBeWrittenIsAnErrorAndLeavesNoPart) {
  fs::create_directory(root_ / "Tabl" / "busy.dbf");  // unwritable even for the superuser
  try {
    CopyFileOver(base_ + "\\tabl\\docs.dbf", base_ + "\\tabl\\busy.dbf");
    // ADD_FAILURE does not leave the test, so the checks for the folder and for leftover .tmp
    // files run in either case.
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), ErrorKind::kIo);
    EXPECT_NE(std::string(error.what()).find("busy.dbf"), std::string::npos) << error.what();
  }
  EXPECT_TRUE(fs::is_directory(root_ / "Tabl" / "busy.dbf"));
  for (const auto& entry : fs::directory_iterator(root_ / "Tabl")) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}

}  // namespace
}  // namespace telmo
