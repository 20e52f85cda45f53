// What a start of the built program maps: only window mode needs a window, so no other command
// loads a library of the window toolkit (Qt) or the window module.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_archive.h"

namespace telmo {
namespace {

namespace fs = std::filesystem;

// The files that the dynamic loader mapped, as it reports them itself on standard error when
// LD_DEBUG=files is set ("file=NAME [0];  generating link map"), each named once.
std::vector<std::string> MappedFiles(const std::string& loader_report) {
  std::vector<std::string> files;
  size_t begin = 0;
  while (begin < loader_report.size()) {
    size_t end = loader_report.find('\n', begin);
    if (end == std::string::npos) end = loader_report.size();
    const std::string line = loader_report.substr(begin, end - begin);
    begin = end + 1;
    const size_t name = line.find("file=");
    if (name == std::string::npos || line.find("generating link map") == std::string::npos) {
      continue;
    }
    files.push_back(line.substr(name + 5, line.find(' ', name) - name - 5));
  }
  return files;
}

// True when `name` belongs to the window: a Qt library or the window module.
bool IsWindowFile(const std::string& name) {
  return name.find("libQt6") != std::string::npos ||
         name.find("telmo-import-window") != std::string::npos;
}

TEST(ProgramStartTest, CommandsOtherThanWindowModeMapNoWindowLibrary) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows program is one static file, and LD_DEBUG is the Linux loader's";
#endif
  testing::BareArchive archive("start");
  const std::string input = (archive / "export.txt").string();
  testing::WriteFile(input, testing::In1251("__________\r\nНазвание: Альфа\r\n__________\r\n"));
  const std::vector<std::vector<std::string> > commands = {
      {"detect", input},
      {"KOMPAS2QUICKSALES", "--input", input, "--archive", archive.path().string()},
      {"KOMPAS2QUICKSALES", "--help"},
      {"recover", "--archive", archive.path().string()},
      {"NOMODE", "--archive", archive.path().string()},
  };
  testing::ProcessOptions options;
  options.environment = {{"LD_DEBUG", "files"}};
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(::testing::PrintToString(command));
    const testing::ProcessOutcome outcome =
        testing::RunBuiltProgram("telmo-import", command, options);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    const std::vector<std::string> mapped = MappedFiles(outcome.err);
    // The loader's report is there: it names the C library that every program maps.
    ASSERT_TRUE(std::any_of(mapped.begin(), mapped.end(), [](const std::string& name) {
      return name.starts_with("libc.so");
    })) << outcome.err;
    for (const std::string& name : mapped) EXPECT_FALSE(IsWindowFile(name)) << name;
  }
}

TEST(ProgramStartTest, TheProgramFileNeedsNoWindowLibrary) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows program is one static file";
#endif
  std::string listing;
  if (testing::RunShell("command -v ldd", listing) != 0) GTEST_SKIP() << "ldd is not installed";
  const fs::path program = fs::path(TELMO_BINARY_DIR) / "telmo-import";
  ASSERT_EQ(testing::RunShell("ldd '" + program.string() + "' 2>&1", listing), 0) << listing;
  EXPECT_NE(listing.find("libc.so"), std::string::npos) << listing;
  EXPECT_FALSE(IsWindowFile(listing)) << listing;
}

}  // namespace
}  // namespace telmo
