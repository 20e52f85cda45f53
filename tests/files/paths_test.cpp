#include "files/paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <utility>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "text/codepage.h"
#include "platform/error.h"

namespace telmo {
namespace {
namespace fs = std::filesystem;

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch_.path();
    fs::create_directories(root_ / "Tabl");
    std::ofstream(root_ / "Tabl" / "DOCS.DBF") << "x";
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
  const fs::path created = ResolvePath(base_ + "\\Post_box\\zspi0301.dbf");
  EXPECT_EQ(created, root_ / "Post_box" / "zspi0301.dbf");
  CreateFolder(base_ + "\\Post_box\\");
  std::ofstream(ResolvePath(base_ + "\\Post_box\\zspi0301.dbf")) << "x";
  EXPECT_EQ(ResolvePath(base_ + "\\POST_BOX\\ZSPI0301.DBF"), root_ / "Post_box" / "zspi0301.dbf");
}

// What names resolved to belongs to the session that found it: a file renamed behind the path
// functions' back is still found under its old name by the session that saw it, while a session
// made later, or the process's once the later one ends, looks afresh or keeps its own answer.
TEST_F(PathsTest, EachSessionRemembersWhatItFoundAndNoMore) {
  const std::string name = base_ + "\\tabl\\docs.dbf";
  const fs::path before = root_ / "Tabl" / "DOCS.DBF";
  const fs::path after = root_ / "Tabl" / "docs.dbf";
  EXPECT_EQ(ResolvePath(name), before);  // the process's session
  {
    FileSession first;
    EXPECT_EQ(&FileSession::Current(), &first);
    EXPECT_EQ(ResolvePath(name), before);
    fs::remove(before);
    std::ofstream(after) << "y";
    EXPECT_EQ(ResolvePath(name), before);  // remembered
    {
      FileSession second;
      EXPECT_EQ(ResolvePath(name), after);
    }
    EXPECT_EQ(&FileSession::Current(), &first);
    EXPECT_EQ(ResolvePath(name), before);
    first.ForgetResolvedPaths();
    EXPECT_EQ(ResolvePath(name), after);
  }
  EXPECT_EQ(&FileSession::Current(), &FileSession::Process());
  EXPECT_EQ(ResolvePath(name), before);  // the process's own answer, kept through the others
  FileSession::Process().ForgetResolvedPaths();
  EXPECT_EQ(ResolvePath(name), after);
}

// A keeper hears of every use by name made in its session or in one made inside it, until it is
// removed.
TEST_F(PathsTest, KeepersOfEveryLiveSessionAreToldBeforeAFileIsUsed) {
  struct Recorder : FileKeeper {
    std::vector<std::pair<fs::path, FileUse>> heard;
    void BeforeFileUse(const fs::path& path, FileUse use) override {
      heard.emplace_back(path, use);
    }
  };
  const fs::path docs = root_ / "Tabl" / "DOCS.DBF";
  FileSession outer;
  Recorder outer_keeper;
  outer.AddKeeper(&outer_keeper);
  {
    FileSession inner;
    Recorder inner_keeper;
    inner.AddKeeper(&inner_keeper);
    ASSERT_TRUE(
        CopyFileOver(base_ + "\\tabl\\docs.dbf", base_ + "\\tabl\\copy.dbf", OutputKind::kTable));
    const std::vector<std::pair<fs::path, FileUse>> copy = {
        {docs, FileUse::kRead}, {root_ / "Tabl" / "copy.dbf", FileUse::kReplaced}};
    EXPECT_EQ(inner_keeper.heard, copy);
    EXPECT_EQ(outer_keeper.heard, copy);
  }
  outer.RemoveKeeper(&outer_keeper);
  DeleteFileIgnoringErrors(base_ + "\\tabl\\copy.dbf");
  EXPECT_EQ(outer_keeper.heard.size(), 2u);
  EXPECT_FALSE(fs::exists(root_ / "Tabl" / "copy.dbf"));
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
  EXPECT_TRUE(
      CopyFileOver(base_ + "\\tabl\\docs.dbf", base_ + "\\tabl\\COPY.DBF", OutputKind::kTable));
  EXPECT_TRUE(
      CopyFileOver(base_ + "\\tabl\\docs.dbf", base_ + "\\tabl\\copy.dbf", OutputKind::kTable));
  EXPECT_TRUE(fs::exists(root_ / "Tabl" / "COPY.DBF"));
  EXPECT_FALSE(CopyFileOver(base_ + "\\missing", base_ + "\\tabl\\x", OutputKind::kTable));
  DeleteFileIgnoringErrors(base_ + "\\tabl\\COPY.dbf");
  EXPECT_FALSE(fs::exists(root_ / "Tabl" / "COPY.DBF"));
  DeleteFileIgnoringErrors(base_ + "\\nothing\\here");
}

TEST_F(PathsTest, CopyReplacesTheWholeContents) {
  std::string contents(3 * 1024 * 1024 + 17, '\0');  // more than one piece of every copy path
  for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 7 % 251);
  std::ofstream(root_ / "Tabl" / "big.dbf", std::ios::binary) << contents;
  std::ofstream(root_ / "Tabl" / "old.dbf", std::ios::binary) << std::string(5 * 1024 * 1024, 'o');
  ASSERT_TRUE(
      CopyFileOver(base_ + "\\tabl\\big.dbf", base_ + "\\tabl\\old.dbf", OutputKind::kTable));
  std::ifstream copy(root_ / "Tabl" / "old.dbf", std::ios::binary);
  const std::string copied((std::istreambuf_iterator<char>(copy)),
                           std::istreambuf_iterator<char>());
  EXPECT_TRUE(copied == contents) << copied.size();
}

TEST_F(PathsTest, CopyThatCannotBeWrittenIsAnErrorAndLeavesNoPart) {
  fs::create_directory(root_ / "Tabl" / "busy.dbf");  // unwritable even for the superuser
  try {
    CopyFileOver(base_ + "\\tabl\\docs.dbf", base_ + "\\tabl\\busy.dbf", OutputKind::kTable);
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
