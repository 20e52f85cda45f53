// The test file system that the power-loss and failing-disk tests build on: what it records of
// the program's changes, and the calls its rules fail.
#include "tests/support/test_file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "files/atomic_file.h"
#include "platform/error.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_archive.h"

namespace telmo {
namespace {
namespace fs = std::filesystem;
using Call = testing::TestFileSystem::Call;

TEST(TestFileSystemTest, RecordsEveryChangeInOrderWithTheBytesWritten) {
  testing::ScratchDir dir("test-file-system");
  testing::TestFileSystem files;
  const fs::path target = dir / "CRM.txt";
  WriteFileAtomically(files, target, "new contents");
  // The whole-file writer: its temporary file created, written and synced before the rename that
  // puts it in place, then the folder synced.
  const auto& changes = files.changes();
  // Fatal on a mismatch, because the lines below index up to changes[4].
  ASSERT_EQ(changes.size(), 5u);
  EXPECT_EQ(changes[0].call, Call::kCreate);
  EXPECT_EQ(changes[1].call, Call::kWrite);
  // The test does not know the name of the temporary file, so it takes it from the creation and
  // requires the write, the sync and the rename to use the same one.
  EXPECT_EQ(changes[1].path, changes[0].path);
  EXPECT_EQ(changes[1].offset, 0u);
  EXPECT_EQ(changes[1].bytes, "new contents");
  EXPECT_EQ(changes[2].call, Call::kSyncFile);
  EXPECT_EQ(changes[2].path, changes[0].path);
  EXPECT_EQ(changes[3].call, Call::kRename);
  EXPECT_EQ(changes[3].path, changes[0].path);
  EXPECT_EQ(changes[3].to, target);
  EXPECT_EQ(changes[4].call, Call::kSyncFolder);
  EXPECT_EQ(changes[4].path, dir.path());
  EXPECT_EQ(testing::ReadFile(target), "new contents");
}

TEST(TestFileSystemTest, FailsTheNthMatchingCallAndLaterOnesWithTheErrorGiven) {
  testing::ScratchDir dir("test-file-system");
  struct Case {
    testing::TestFileSystem::FailRule rule;
    std::vector<bool> failed;  // of three writes to a.dbf and one to b.txt
  };
  // The first two rules differ only in the flag for later calls: without it just the second write
  // to a.dbf fails, with it the third fails too. An empty name matches both files, and a rename
  // rule leaves writes alone. In the last case the writes ending at bytes 5 and 4 pass, and those
  // ending at 10 and 11 fail.
  const std::vector<Case> cases = {
      {{Call::kWrite, "a.dbf", 2, false, std::errc::no_space_on_device}, {0, 1, 0, 0}},
      {{Call::kWrite, "a.dbf", 2, true, std::errc::io_error}, {0, 1, 1, 0}},
      {{Call::kWrite, "", 1, true, std::errc::permission_denied}, {1, 1, 1, 1}},
      {{Call::kRename, "", 1, true, std::errc::io_error}, {0, 0, 0, 0}},
      {{Call::kWrite, "", 1, true, std::errc::no_space_on_device, 10}, {0, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    // A new file system for each case, so that the count of matching calls starts again and no
    // earlier rule stays in force.
    testing::TestFileSystem files;
    files.Fail(c.rule);
    std::unique_ptr<platform::File> a;
    std::unique_ptr<platform::File> b;
    ASSERT_FALSE(files.Open(dir / "a.dbf", platform::OpenMode::kCreate, a));
    ASSERT_FALSE(files.Open(dir / "b.txt", platform::OpenMode::kCreate, b));
    // A braced list is evaluated from left to right, so the order written here is the order in
    // which the rule counts the calls.
    const std::error_code results[] = {a->WriteAt(0, "12345"), a->WriteAt(5, "67890"),
                                       a->WriteAt(10, "x"), b->WriteAt(0, "text")};
    for (size_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(static_cast<bool>(results[i]), c.failed[i]);
      if (results[i]) {
        // Equality of error codes compares the category as well as the number, so the failure has
        // to arrive in the generic category.
        EXPECT_EQ(results[i], std::make_error_code(c.rule.error));
      }
    }
  }
}

TEST(TestFileSystemTest, AFailedCallBecomesAnIoErrorNamingTheFile) {
  testing::ScratchDir dir("test-file-system");
  testing::TestFileSystem files;
  // The rename comes after the temporary file is written and synced, so this failure leaves the
  // most to clean up.
  files.Fail({Call::kRename, "", 1, true, std::errc::no_space_on_device});
  const fs::path target = dir / "CRM.txt";
  try {
    WriteFileAtomically(files, target, "new");
    FAIL() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), ErrorKind::kIo);
    EXPECT_NE(std::string(error.what()).find("CRM.txt"), std::string::npos) << error.what();
  }
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(fs::is_empty(dir.path()));  // the temporary file is gone
}

}  // namespace
}  // namespace telmo
