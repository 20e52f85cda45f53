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
  FileSession session_{platform::SystemFileSystem()};
  fs::path root_;
  std::string base_;
};

TEST_F(PathsTest, ResolvesEveryComponentWithoutRegardToCase) {
  EXPECT_EQ(session_.Resolve(base_ + "\\tabl\\docs.dbf"), root_ / "Tabl" / "DOCS.DBF");
  EXPECT_EQ(session_.Resolve(base_ + "/TABL/Docs.Dbf"), root_ / "Tabl" / "DOCS.DBF");
  EXPECT_TRUE(session_.Exists(base_ + "\\\\tabl\\DOCS.dbf"));  // a doubled separator is harmless
}

TEST_F(PathsTest, NewNamesKeepTheirSpellingAndMeetLaterSpellings) {
  const fs::path created = session_.Resolve(base_ + "\\Post_box\\zspi0301.dbf");
  EXPECT_EQ(created, root_ / "Post_box" / "zspi0301.dbf");
  session_.CreateFolder(base_ + "\\Post_box\\");
  std::ofstream(session_.Resolve(base_ + "\\Post_box\\zspi0301.dbf")) << "x";
  EXPECT_EQ(session_.Resolve(base_ + "\\POST_BOX\\ZSPI0301.DBF"),
            root_ / "Post_box" / "zspi0301.dbf");
}

// What names resolved to belongs to the session that found it: a file renamed behind the
// session's back is still found under its old name by the session that saw it, while another
// session looks afresh.
TEST_F(PathsTest, EachSessionRemembersWhatItFoundAndNoMore) {
  const std::string name = base_ + "\\tabl\\docs.dbf";
  const fs::path before = root_ / "Tabl" / "DOCS.DBF";
  const fs::path after = root_ / "Tabl" / "docs.dbf";
  EXPECT_EQ(session_.Resolve(name), before);
  fs::remove(before);
  std::ofstream(after) << "y";
  EXPECT_EQ(session_.Resolve(name), before);  // remembered
  FileSession other(platform::SystemFileSystem());
  EXPECT_EQ(other.Resolve(name), after);
  EXPECT_EQ(session_.Resolve(name), before);
  session_.ForgetResolvedPaths();
  EXPECT_EQ(session_.Resolve(name), after);
}

// A keeper hears of every use by name made in its session until it is removed; a keeper of
// another session hears nothing of it.
TEST_F(PathsTest, KeepersOfTheSessionAreToldBeforeAFileIsUsed) {
  struct Recorder : FileKeeper {
    std::vector<std::pair<fs::path, FileUse>> heard;
    void BeforeFileUse(const fs::path& path, FileUse use) override {
      heard.emplace_back(path, use);
    }
  };
  const fs::path docs = root_ / "Tabl" / "DOCS.DBF";
  Recorder keeper;
  session_.AddKeeper(&keeper);
  FileSession other(platform::SystemFileSystem());
  Recorder other_keeper;
  other.AddKeeper(&other_keeper);
  ASSERT_TRUE(session_.CopyFileOver(base_ + "\\tabl\\docs.dbf", base_ + "\\tabl\\copy.dbf", OutputKind::kTable));
  const std::vector<std::pair<fs::path, FileUse>> copy = {
      {docs, FileUse::kRead}, {root_ / "Tabl" / "copy.dbf", FileUse::kReplaced}};
  EXPECT_EQ(keeper.heard, copy);
  EXPECT_TRUE(other_keeper.heard.empty());
  session_.RemoveKeeper(&keeper);
  session_.DeleteFile(base_ + "\\tabl\\copy.dbf");
  EXPECT_EQ(keeper.heard.size(), 2u);
  EXPECT_FALSE(fs::exists(root_ / "Tabl" / "copy.dbf"));
  other.RemoveKeeper(&other_keeper);
}

TEST_F(PathsTest, CyrillicNamesMatchWithoutRegardToCase) {
  std::ofstream(root_ / PathFromUtf8("Доход.xml")) << "x";
  EXPECT_EQ(session_.Resolve(base_ + Cp1251("\\ДОХОД.XML")), root_ / PathFromUtf8("Доход.xml"));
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
  EXPECT_TRUE(session_.CopyFileOver(base_ + "\\tabl\\docs.dbf", base_ + "\\tabl\\COPY.DBF", OutputKind::kTable));
  EXPECT_TRUE(session_.CopyFileOver(base_ + "\\tabl\\docs.dbf", base_ + "\\tabl\\copy.dbf", OutputKind::kTable));
  EXPECT_TRUE(fs::exists(root_ / "Tabl" / "COPY.DBF"));
  EXPECT_FALSE(session_.CopyFileOver(base_ + "\\missing", base_ + "\\tabl\\x", OutputKind::kTable));
  session_.DeleteFile(base_ + "\\tabl\\COPY.dbf");
  EXPECT_FALSE(fs::exists(root_ / "Tabl" / "COPY.DBF"));
  session_.DeleteFile(base_ + "\\nothing\\here");
}

TEST_F(PathsTest, CopyReplacesTheWholeContents) {
  std::string contents(3 * 1024 * 1024 + 17, '\0');  // more than one piece of every copy path
  for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 7 % 251);
  std::ofstream(root_ / "Tabl" / "big.dbf", std::ios::binary) << contents;
  std::ofstream(root_ / "Tabl" / "old.dbf", std::ios::binary) << std::string(5 * 1024 * 1024, 'o');
  ASSERT_TRUE(session_.CopyFileOver(base_ + "\\tabl\\big.dbf", base_ + "\\tabl\\old.dbf", OutputKind::kTable));
  std::ifstream copy(root_ / "Tabl" / "old.dbf", std::ios::binary);
  const std::string copied((std::istreambuf_iterator<char>(copy)),
                           std::istreambuf_iterator<char>());
  EXPECT_TRUE(copied == contents) << copied.size();
}

TEST_F(PathsTest, CopyThatCannotBeWrittenIsAnErrorAndLeavesNoPart) {
  fs::create_directory(root_ / "Tabl" / "busy.dbf");  // unwritable even for the superuser
  try {
    session_.CopyFileOver(base_ + "\\tabl\\docs.dbf", base_ + "\\tabl\\busy.dbf", OutputKind::kTable);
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
