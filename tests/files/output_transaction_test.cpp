// Damaged and forged journals and undo manifests: each one is refused as damaged, naming the
// file, before anything inside the archive or beside it changes.
#include "files/output_transaction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "files/folder_lock.h"
#include "platform/error.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_archive.h"

namespace telmo {
namespace {

namespace fs = std::filesystem;
using testing::RunBuiltProgram;

// A journal (kind "commit") or an undo manifest ("undo-set") as a commit writes them: a table
// that replaced two old files of its name, and its index.
std::string JournalText(const std::string& kind) {
  return "telmo-import journal 2\n" + kind +
         "\n"
         "run\t1700000000123456789\n"
         "undo\t1\n"
         "time\t1700000000\n"
         "entry\tzspi0501.dbf\ttelmo-new~zspi0501.dbf\t10\t20\t30\tzspi0501.dbf\tZSPI0501.DBF\n"
         "index\tspis_fio.ntx\ttelmo-new~spis_fio.ntx\t1\t2\t3\tspis_fio.ntx\n"
         "end\n";
}

std::string Replaced(std::string text, const std::string& what, const std::string& with) {
  const size_t at = text.find(what);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no " << what << " in " << text;
    return text;
  }
  return text.replace(at, what.size(), with);
}

struct Damage {
  std::string what;
  std::function<std::string(const std::string&)> apply;
};

// Replaces `what` with `with`.
Damage Replacing(std::string name, std::string what, std::string with) {
  return {std::move(name), [=](const std::string& text) { return Replaced(text, what, with); }};
}

std::vector<Damage> Damages() {
  const std::string table_entry =
      "entry\tzspi0501.dbf\ttelmo-new~zspi0501.dbf\t10\t20\t30\tzspi0501.dbf\tZSPI0501.DBF\n";
  std::vector<Damage> damages = {
      Replacing("cut short before its end", "end\n", ""),
      {"cut short inside a line",
       [](const std::string& text) { return text.substr(0, text.find("\tZSPI0501")); }},
      Replacing("a time that is no number", "time\t1700000000", "time\t17000O0000"),
      Replacing("a time out of range", "time\t1700000000", "time\t99999999999999999999"),
      Replacing("an undo flag that is no flag", "undo\t1", "undo\tyes"),
      Replacing("a size that is no number", "\t10\t20\t30\t", "\t1O\t20\t30\t"),
      Replacing("a negative size", "\t10\t20\t30\t", "\t-10\t20\t30\t"),
      Replacing("a time stamp with a blank", "\t10\t20\t30\t", "\t10\t 20\t30\t"),
      Replacing("an empty checksum", "\t10\t20\t30\t", "\t10\t20\t\t"),
      Replacing("a stamp field missing", "\t1\t2\t3\tspis_fio.ntx", "\t1\t2"),
      Replacing("an unknown line", "end\n", "move\tzspi0501.dbf\t../../outside.dbf\nend\n"),
      {"a line after the end", [=](const std::string& text) { return text + table_entry; }},
      Replacing("an unknown form", "journal 2\n", "journal 3\n"),
      Replacing("an old file of another name", "\tZSPI0501.DBF\n", "\toutside.dbf\n"),
      Replacing("a temporary file outside", "\ttelmo-new~zspi0501.dbf\t",
                "\ttelmo-new~/../../outside.dbf\t"),
      Replacing("a temporary file that is no temporary file", "\ttelmo-new~zspi0501.dbf\t",
                "\toutside.dbf\t"),
  };
  // A name that is no plain file name of the folder, as the target and its one old file.
  for (const std::string name : {"../../outside.dbf",
                                 "..",
                                 ".",
                                 "sub/zspi0501.dbf",
                                 "sub\\zspi0501.dbf",
                                 "C:zspi0501.dbf",
                                 "C:",
                                 "\\\\server\\share\\zspi0501.dbf",
                                 "/tmp/zspi0501.dbf",
                                 "zspi0501.dbf.",
                                 "NUL",
                                 "nul.dbf",
                                 "Con",
                                 "PRN.txt",
                                 "aux",
                                 "AUX.ntx",
                                 "COM1",
                                 "com9.dbf",
                                 "LPT1",
                                 "lpt9.ntx"}) {
    damages.push_back(
        Replacing("the name " + name, table_entry,
                  "entry\t" + name + "\ttelmo-new~zspi0501.dbf\t10\t20\t30\t" + name + "\n"));
  }
  return damages;
}

// Each start of a program under wine takes a second or so: there the programs run for every
// fifth damage, and the functions they call for every one.
#ifdef _WIN32
constexpr size_t kProgramStep = 5;
#else
constexpr size_t kProgramStep = 1;
#endif

// The archive in a folder of its own, with a file beside it and one in it that a journal naming
// "../../outside.dbf" from an output folder or its undo set would reach, and an undo set.
class DamagedJournalTest : public ::testing::Test {
 protected:
  FileSession session_{platform::SystemFileSystem()};
  DamagedJournalTest() {
    fs::copy(fs::path(TELMO_BINARY_DIR) / "sample-archive", archive_, fs::copy_options::recursive);
    testing::WriteFile(scratch_ / "outside.dbf", "beside the archive");
    testing::WriteFile(archive_ / "outside.dbf", "in the archive");
    fs::create_directories(undo_set_);
    testing::WriteFile(undo_set_ / "zspi0501.dbf", "an old table");
    testing::WriteFile(undo_set_ / "spis_fio.ntx", "an old index");
    testing::WriteFile(undo_set_ / "manifest.txt", JournalText("undo-set"));
    // Every output folder gets its lock file (which holds no data) before the snapshots.
    EXPECT_EQ(Recover().exit_code, 0);
  }

  testing::ProcessOutcome Recover() const {
    return RunBuiltProgram("telmo-import", {"recover", "--archive", archive_.string()});
  }
  testing::ProcessOutcome Undo() const {
    return RunBuiltProgram("telmo-import", {"undo", "--archive", archive_.string()});
  }

  // Expects `call` to throw one Error of kind kCorrupt that names `file`.
  static void ExpectDamaged(const std::function<void()>& call, const std::string& file) {
    try {
      call();
      ADD_FAILURE() << "accepted";
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), ErrorKind::kCorrupt) << error.what();
      EXPECT_NE(std::string(error.what()).find(file), std::string::npos) << error.what();
    }
  }

  // Expects a program run to end with exit code 1 and one line naming `file`.
  static void ExpectRefused(const testing::ProcessOutcome& outcome, const std::string& file) {
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_NE(outcome.err.find(file), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("damaged"), std::string::npos) << outcome.err;
  }

  testing::ScratchDir scratch_{"damaged-journal"};
  const fs::path archive_ = scratch_ / "archive";
  const fs::path post_box_ = archive_ / "Post_box";
  const fs::path undo_set_ = post_box_ / "telmo-undo";
};

TEST_F(DamagedJournalTest, TheUndamagedTextsAreRead) {
  const FolderLock lock(platform::SystemFileSystem(), post_box_, FolderLock::Purpose::kRun);
  // The manifest as written names a table whose stamp differs: undo refuses, naming it.
  EXPECT_EQ(UndoSetTime(session_, post_box_), 1700000000);
  EXPECT_EQ(UndoLastCommit(session_, post_box_),
            "zspi0501.dbf изменился после загрузки, которая его записала: ничего не отменено");
  // A journal as written: its renames were done (no temporary file is left), it is finished.
  testing::WriteFile(post_box_ / "telmo-import.journal", JournalText("commit"));
  EXPECT_EQ(RecoverFolder(session_, post_box_), Recovery::kFinished);
  EXPECT_FALSE(fs::exists(post_box_ / "telmo-import.journal"));
}

TEST_F(DamagedJournalTest, ADamagedJournalIsRefusedAndNothingChanges) {
  const fs::path journal = post_box_ / "telmo-import.journal";
  const std::vector<Damage> damages = Damages();
  for (size_t i = 0; i < damages.size(); ++i) {
    SCOPED_TRACE(damages[i].what);
    testing::WriteFile(journal, damages[i].apply(JournalText("commit")));
    const auto before = testing::FilesBelow(scratch_.path());
    {
      const FolderLock lock(platform::SystemFileSystem(), post_box_, FolderLock::Purpose::kRun);
      ExpectDamaged([&] { RecoverFolder(session_, post_box_); }, "telmo-import.journal");
    }
    if (i % kProgramStep == 0) {
      ExpectRefused(Recover(), "telmo-import.journal");
      ExpectRefused(Undo(), "telmo-import.journal");
    }
    EXPECT_EQ(testing::FilesBelow(scratch_.path()), before);
  }
}

TEST_F(DamagedJournalTest, ADamagedUndoManifestIsRefusedAndNothingChanges) {
  const fs::path manifest = undo_set_ / "manifest.txt";
  const std::vector<Damage> damages = Damages();
  for (size_t i = 0; i < damages.size(); ++i) {
    SCOPED_TRACE(damages[i].what);
    testing::WriteFile(manifest, damages[i].apply(JournalText("undo-set")));
    const auto before = testing::FilesBelow(scratch_.path());
    {
      const FolderLock lock(platform::SystemFileSystem(), post_box_, FolderLock::Purpose::kRun);
      ExpectDamaged([&] { UndoLastCommit(session_, post_box_); }, "manifest.txt");
      ExpectDamaged([&] { UndoSetTime(session_, post_box_); }, "manifest.txt");
    }
    if (i % kProgramStep == 0) {
      ExpectRefused(Undo(), "manifest.txt");
      EXPECT_EQ(Recover().exit_code, 0);  // nothing to recover: the manifest is not read
    }
    EXPECT_EQ(testing::FilesBelow(scratch_.path()), before);
  }
}

TEST_F(DamagedJournalTest, AJournalOrManifestOfTheOtherKindIsRefused) {
  testing::WriteFile(undo_set_ / "manifest.txt", JournalText("commit"));
  const FolderLock lock(platform::SystemFileSystem(), post_box_, FolderLock::Purpose::kRun);
  ExpectDamaged([&] { UndoLastCommit(session_, post_box_); }, "manifest.txt");
  testing::WriteFile(post_box_ / "telmo-import.journal", JournalText("undo-set"));
  ExpectDamaged([&] { RecoverFolder(session_, post_box_); }, "telmo-import.journal");
}

// A commit never replaces an old file by nothing: a file that the run took to write and never
// wrote, while an old file of its name stands, is refused before the journal, and the old file
// stays; without an old file it is no change at all.
TEST(OutputTransactionCommitTest, AFileNeverWrittenReplacesNothing) {
  testing::ScratchDir folder("commit");
  testing::WriteFile(folder / "zspi0501.dbf", "old table");
  FileSession session(platform::SystemFileSystem());
  const FolderLock lock(session.files(), folder.path(), FolderLock::Purpose::kRun);
  {
    OutputTransaction transaction(session, folder.path(), /*keep_undo=*/true);
    transaction.Shadow(folder / "zspi0501.dbf", OutputKind::kTable, /*keep_contents=*/false);
    try {
      transaction.Commit();
      ADD_FAILURE() << "committed";
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), ErrorKind::kUsage);
      EXPECT_NE(std::string(error.what()).find("zspi0501.dbf"), std::string::npos) << error.what();
    }
  }
  {
    OutputTransaction transaction(session, folder.path(), /*keep_undo=*/true);
    transaction.Shadow(folder / "IstDoh.ini", OutputKind::kText, /*keep_contents=*/true);
    transaction.Commit();
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{std::string(FolderLock::kFileName), "zspi0501.dbf"}));
  EXPECT_EQ(testing::ReadFile(folder / "zspi0501.dbf"), "old table");
}

}  // namespace
}  // namespace telmo
