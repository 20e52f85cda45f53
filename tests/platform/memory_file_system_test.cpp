// The file system in memory that the fuzz harnesses of the modes convert into: each sample input
// converts there to the same tables as on the disk, and a restored snapshot holds again exactly
// what it held; the POSIX rules the commit relies on (a rename replaces its target, an open file
// outlives its name, a folder moves with its files) hold.
#include "tests/support/memory_file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/import_run.h"
#include "tests/support/test_archive.h"
#include "text/codepage.h"

namespace telmo {
namespace {
namespace fs = std::filesystem;
using testing::MemoryFileSystem;

// A folder that the disk does not hold: every name below it lives in memory only.
const fs::path kRoot = fs::temp_directory_path() / "telmo-memory-file-system-test";

std::string Bytes(MemoryFileSystem& files, const fs::path& path) {
  std::string bytes;
  EXPECT_FALSE(files.ReadWhole(path, bytes)) << path;
  return bytes;
}

// Every table, index, income-source file and CRM text below `dir` (relative name -> bytes), as
// the memory holds them.
std::map<std::string, std::string> Outputs(MemoryFileSystem& files, const fs::path& dir,
                                           const std::string& relative = "") {
  std::map<std::string, std::string> outputs;
  std::vector<fs::path> names;
  if (files.List(relative.empty() ? dir : dir / relative, names)) return outputs;
  for (const fs::path& name : names) {
    const std::string inside = relative.empty() ? name.string() : relative + "/" + name.string();
    if (files.IsFolder(dir / inside)) {
      outputs.merge(Outputs(files, dir, inside));
      continue;
    }
    const std::string extension = Lower1251(name.extension().string());
    if (extension == ".dbf" || extension == ".ntx" || name == "IstDoh.ini" || name == "CRM.txt")
      outputs[inside] = Bytes(files, dir / inside);
  }
  return outputs;
}

TEST(MemoryFileSystemTest, EverySampleConvertsToTheTablesItGivesOnTheDisk) {
  for (const testing::SampleRun& sample : testing::SampleRuns()) {
    SCOPED_TRACE(sample.mode + " " + sample.file);
    const ImportMode& mode = testing::Mode(sample.mode);
    const auto convert = [&](const fs::path& archive, const fs::path& input,
                             platform::FileSystem& files) {
      Program program = LoadProgram(archive, files);
      program.random.seed(2006);
      testing::FakeView view;
      view.chosen = input;
      RunImportMode(mode, view, program);
      return testing::FirstLines(view.messages);  // the second names the archive's folder
    };
    testing::TempArchive disk;
    const std::vector<std::string> on_disk =
        convert(disk.dir(), sample.input, platform::SystemFileSystem());
    MemoryFileSystem memory;
    memory.CopyFromDisk(disk.dir(), kRoot / "archive");
    MemoryFileSystem fresh;
    fresh.CopyFromDisk(fs::path(TELMO_BINARY_DIR) / "sample-archive", kRoot / "archive");
    fresh.Put(kRoot / "input", testing::ReadFile(sample.input));
    EXPECT_EQ(convert(kRoot / "archive", kRoot / "input", fresh), on_disk);
    const std::map<std::string, std::string> written = Outputs(memory, kRoot / "archive");
    EXPECT_FALSE(written.empty());
    EXPECT_EQ(Outputs(fresh, kRoot / "archive"), written);
  }
}

TEST(MemoryFileSystemTest, RestoreGivesBackTheSnapshotAndOpenFilesOutliveTheirNames) {
  MemoryFileSystem files;
  files.CreateFolders(kRoot / "a");
  files.Put(kRoot / "a" / "kept.txt", "old");
  files.Snapshot();

  std::unique_ptr<platform::File> open;
  ASSERT_FALSE(files.Open(kRoot / "a" / "kept.txt", platform::OpenMode::kReadWrite, open));
  files.Put(kRoot / "a" / "new.txt", "new");
  // A rename replaces its target in one step; the file renamed over stays readable while open.
  ASSERT_FALSE(files.Rename(kRoot / "a" / "new.txt", kRoot / "a" / "kept.txt"));
  EXPECT_EQ(Bytes(files, kRoot / "a" / "kept.txt"), "new");
  char read[8];
  size_t count = 0;
  ASSERT_FALSE(open->ReadAt(0, read, sizeof read, count));
  EXPECT_EQ(std::string(read, count), "old");
  platform::FileStatus status;
  ASSERT_FALSE(open->Status(status));
  EXPECT_FALSE(status.linked);
  // A folder moves with its files, and a file cannot be made in a folder that is not there.
  ASSERT_FALSE(files.CreateFolder(kRoot / "a" / "sub"));
  files.Put(kRoot / "a" / "sub" / "inner.txt", "inner");
  ASSERT_FALSE(files.Rename(kRoot / "a" / "sub", kRoot / "b"));
  EXPECT_EQ(Bytes(files, kRoot / "b" / "inner.txt"), "inner");
  EXPECT_FALSE(files.Exists(kRoot / "a" / "sub"));
  EXPECT_EQ(files.Open(kRoot / "c" / "x.txt", platform::OpenMode::kCreate, open),
            std::errc::no_such_file_or_directory);
  std::vector<fs::path> names;
  ASSERT_FALSE(files.List(kRoot / "a", names));
  EXPECT_EQ(names, std::vector<fs::path>{"kept.txt"});

  files.Restore();
  EXPECT_EQ(Bytes(files, kRoot / "a" / "kept.txt"), "old");
  EXPECT_FALSE(files.Exists(kRoot / "b"));
  ASSERT_FALSE(files.List(kRoot / "a", names));
  EXPECT_EQ(names, std::vector<fs::path>{"kept.txt"});
}

}  // namespace
}  // namespace telmo
