#include "files/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/scratch_dir.h"

namespace telmo {
namespace {
namespace fs = std::filesystem;

TEST(AtomicFileTest, ReplacingAFileKeepsItsPermissions) {
#ifdef _WIN32
  GTEST_SKIP() << "Unix permissions: Windows has a read-only attribute instead";
#else
  const testing::ScratchDir folder;
  const fs::path target = folder / "CRM.txt";
  std::ofstream(target) << "old";
  // Rights that a new file never gets under the usual umask.
  const fs::perms rights = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::group_write;
  fs::permissions(target, rights, fs::perm_options::replace);
  WriteFileAtomically(platform::SystemFileSystem(), target, "new");
  EXPECT_EQ(fs::status(target).permissions(), rights);
  std::stringstream contents;
  contents << std::ifstream(target).rdbuf();
  EXPECT_EQ(contents.str(), "new");
#endif
}

}  // namespace
}  // namespace telmo
