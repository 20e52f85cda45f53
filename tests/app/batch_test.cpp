// The built program run as a batch command: exit codes, standard output and standard error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files/folder_lock.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_archive.h"
#include "text/codepage.h"

namespace telmo {
namespace {

namespace fs = std::filesystem;
using testing::In1251;
using testing::ReadFile;
using testing::WriteFile;

using Outcome = testing::ProcessOutcome;

// Removes an environment variable for the lifetime of the object.
class WithoutEnvironmentVariable {
 public:
  explicit WithoutEnvironmentVariable(const char* name) : name_(name) {
    if (const char* value = std::getenv(name)) saved_ = value;
#ifdef _WIN32
    ::_putenv_s(name, "");
#else
    ::unsetenv(name);
#endif
  }
  ~WithoutEnvironmentVariable() {
#ifdef _WIN32
    if (saved_) ::_putenv_s(name_, saved_->c_str());
#else
    if (saved_) ::setenv(name_, saved_->c_str(), 1);
#endif
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

class BatchTest : public ::testing::Test {
 protected:
  std::string Archive() const { return archive_.path().string(); }
  std::string Input(const std::string& bytes) {
    const fs::path path = io_ / "export.txt";
    WriteFile(path, bytes);
    return path.string();
  }
  Outcome Run(const std::vector<std::string>& args) {
    return testing::RunBuiltProgram("telmo-import", args);
  }
  std::vector<std::string> ArchiveFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(archive_.path())) {
      // The lock file of the settings writes holds no data; "main" makes the folder an archive.
      if (entry.path().filename() != FolderLock::kFileName && entry.path().filename() != "main") {
        names.push_back(entry.path().filename().string());
      }
    }
    return names;
  }

  testing::BareArchive archive_;
  testing::ScratchDir io_;
};

// Exactly one line on standard error, naming `what`.
void ExpectOneErrorLineNaming(const Outcome& outcome, const std::string& what) {
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.out, "");
  ASSERT_FALSE(outcome.err.empty());
  EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
  EXPECT_NE(outcome.err.find(what), std::string::npos) << outcome.err;
}

// Without --input (window mode, as the archive's menus start the program) an unknown or missing
// mode word ends silently; a batch run that names no mode is a usage error naming the modes.
TEST_F(BatchTest, UnknownModeWordIsSilentInWindowModeAndAUsageErrorInBatch) {
  const std::vector<std::vector<std::string>> silent = {
      {"foo", "--bar"},
      {"Kompas2QuickSales", "--archive", Archive()},
      {"--archive", Archive(), "IMPORTXML"},
      {"", "--archive", Archive()},
  };
  for (const std::vector<std::string>& args : silent) {
    const Outcome outcome = Run(args);
    EXPECT_EQ(outcome.exit_code, 0) << ::testing::PrintToString(args);
    EXPECT_EQ(outcome.out, "") << ::testing::PrintToString(args);
    EXPECT_EQ(outcome.err, "") << ::testing::PrintToString(args);
  }
  const std::string modes =
      "; режимы: IMPORTNDFL02, IMPORTXML, IMPORTXML06, ANK2DBF, ANKXML2DBF, SZVXML2DBF, "
      "KOMPAS2QUICKSALES или SKYNET2QUICKSALES\n";
  const std::string input = Input("x\r\n");
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{"importxml", "--input", input, "--archive", Archive()}, "«importxml» — не режим"},
      {{"IMPORT", "EXTRA", "--input=" + input}, "«IMPORT» — не режим"},
      {{"--input", input, "--archive", Archive()}, "нет слова режима"},
  };
  for (const auto& [args, what] : refused) {
    const Outcome outcome = Run(args);
    EXPECT_EQ(outcome.exit_code, 1) << ::testing::PrintToString(args);
    EXPECT_EQ(outcome.out, "") << ::testing::PrintToString(args);
    EXPECT_EQ(outcome.err, "telmo-import: " + what + modes) << ::testing::PrintToString(args);
  }
  EXPECT_TRUE(ArchiveFiles().empty());
}

// No word, a help word or --version: the usage or the version on standard output, exit code 0.
TEST_F(BatchTest, NoWordOrHelpPrintsTheUsageAndVersionTheVersion) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"--help"},
                                               {"-h"},
                                               {"help"},
                                               {"--help", "--archive", Archive()}}) {
    const Outcome outcome = Run(args);
    EXPECT_EQ(outcome.exit_code, 0) << ::testing::PrintToString(args);
    EXPECT_EQ(outcome.out.rfind("telmo-import переносит", 0), 0u) << outcome.out;
    EXPECT_NE(outcome.out.find("KOMPAS2QUICKSALES или SKYNET2QUICKSALES."), std::string::npos);
    EXPECT_NE(outcome.out.find("telmo-import undo [--archive DIR]"), std::string::npos);
    EXPECT_NE(outcome.out.find("--summary JSON"), std::string::npos);
    EXPECT_EQ(outcome.err, "") << ::testing::PrintToString(args);
  }
  const Outcome version = Run({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "telmo-import " TELMO_VERSION "\n");
  EXPECT_TRUE(ArchiveFiles().empty());
}

TEST_F(BatchTest, MessagesArePrintedInUtf8OnePerLine) {
  const std::string input = Input(
      In1251("__________\r\nНазвание: Альфа\r\n__________\r\nНазвание: Бета\r\n__________\r\n"));
  const Outcome outcome = Run({"KOMPAS2QUICKSALES", "--input", input, "--archive", Archive()});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "Добавлено 2 строк\n");
  EXPECT_EQ(outcome.err, "");
  const std::string crm = ReadFile(archive_ / "CRM.txt");
  EXPECT_NE(crm.find(Cp1251("Альфа\t")), std::string::npos);
  EXPECT_NE(crm.find(Cp1251("Бета\t")), std::string::npos);
  EXPECT_EQ(Utf8From1251(ReadFile(archive_ / "TELMO.INI")),
            "[Main]\r\nsPathPostBox=" + Archive() + "\\Post_box\\\r\n");
}

TEST_F(BatchTest, FileThatIsNotAnExportPrintsItsMessageOnly) {
  const Outcome outcome =
      Run({"KOMPAS2QUICKSALES", "--input", Input(In1251("Название\r\n")), "--archive", Archive()});
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.out, "Этот файл не содержит данных из программы \"Компас\"\n");
}

TEST_F(BatchTest, SkyNetPrintsNothing) {
  const Outcome outcome =
      Run({"SKYNET2QUICKSALES", "--input", Input("a\r\nb\r\n"), "--archive", Archive()});
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(ArchiveFiles(), std::vector<std::string>{"TELMO.INI"});
}

TEST_F(BatchTest, MissingInputFileEndsWithOneErrorLineNamingIt) {
  const std::string missing = (io_ / "no-such-export.txt").string();
  ExpectOneErrorLineNaming(Run({"KOMPAS2QUICKSALES", "--input", missing, "--archive", Archive()}),
                           missing);
}

TEST_F(BatchTest, UnwritableSettingsFileEndsWithOneErrorLineNamingIt) {
  const fs::path ini = archive_ / "TELMO.INI";
  WriteFile(ini, "[Main]\r\nOtchGod=8\r\n");
#ifdef _WIN32
  GTEST_SKIP() << "Unix permissions: Windows has a read-only attribute instead";
#else
  fs::permissions(ini, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  if (::access(ini.c_str(), W_OK) == 0) GTEST_SKIP() << "read-only files are writable here";
#endif
  ExpectOneErrorLineNaming(
      Run({"KOMPAS2QUICKSALES", "--input", Input("x\r\n"), "--archive", Archive()}), ini.string());
  EXPECT_EQ(ReadFile(ini), "[Main]\r\nOtchGod=8\r\n");
}

TEST_F(BatchTest, UnreadableSettingsFileEndsWithOneErrorLineNamingIt) {
  const fs::path ini = archive_ / "TELMO.INI";
  fs::create_directory(ini);
  ExpectOneErrorLineNaming(
      Run({"KOMPAS2QUICKSALES", "--input", Input("x\r\n"), "--archive", Archive()}), ini.string());
}

TEST_F(BatchTest, WordsAfterTheModeWordAreIgnoredWithOneWarningLine) {
  const std::string input =
      Input(In1251("__________\r\nНазвание: Альфа\r\n__________\r\nНазвание: Бета\r\n"));
  const Outcome plain = Run({"KOMPAS2QUICKSALES", "--input", input, "--archive", Archive()});
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  ASSERT_EQ(plain.err, "");
  const std::string crm = ReadFile(archive_ / "CRM.txt");
  ASSERT_NE(crm.find(Cp1251("Бета\t")), std::string::npos);

  // The words after the mode word, and those that the warning names.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--input", input, "--archive", Archive(), "EXTRA"}, "EXTRA"},
      {{"EXTRA", "--input", input, "--archive", Archive()}, "EXTRA"},
      {{"--input", input, "--archive", Archive(), "C:\\TELMO\\"}, "C:\\TELMO\\"},
      {{"--input", input, "--archive", Archive(), "--bogus"}, "--bogus"},
      {{"--bogus=1", "--input", input, "--archive", Archive()}, "--bogus=1"},
      // An unknown switch takes no value: the option after it keeps its meaning.
      {{"--bogus", "--input", input, "--archive", Archive()}, "--bogus"},
      {{"--bogus", "word", "--input", input, "-x", "--archive", Archive()}, "--bogus word -x"},
      {{"C:\\TELMO\\", "--input=" + input, "--", "--archive=" + Archive(), "/x"},
       "C:\\TELMO\\ -- /x"},
  };
  for (const auto& [words, ignored] : cases) {
    SCOPED_TRACE(::testing::PrintToString(words));
    fs::remove(archive_ / "CRM.txt");
    std::vector<std::string> args = {"KOMPAS2QUICKSALES"};
    args.insert(args.end(), words.begin(), words.end());
    const Outcome outcome = Run(args);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.out, plain.out);
    EXPECT_EQ(outcome.err, "telmo-import: пропущены слова: " + ignored + "\n");
    EXPECT_EQ(ReadFile(archive_ / "CRM.txt"), crm);
  }

  // --summary keeps its meaning among ignored words too.
  const fs::path summary = io_ / "run.json";
  const Outcome outcome = Run({"KOMPAS2QUICKSALES", "EXTRA", "--input", input, "--bogus",
                               "--summary", summary.string(), "--archive", Archive(), "-x"});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "telmo-import: пропущены слова: EXTRA --bogus -x\n");
  EXPECT_NE(ReadFile(summary).find("\"added\": 2"), std::string::npos) << ReadFile(summary);
}

TEST_F(BatchTest, OptionWithoutItsValueIsAUsageError) {
  const std::string input = Input("x\r\n");
  const std::string summary = (io_ / "run.json").string();
  // The words after the mode word, and the option that the error line names.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--archive", Archive(), "--input"}, "--input"},
      {{"--input", "--archive", Archive()}, "--input"},
      {{"EXTRA", "--input", input, "--archive"}, "--archive"},
      {{"--input", input, "--archive", Archive(), "--summary"}, "--summary"},
      {{"--summary", summary, "--archive", Archive(), "EXTRA"}, "--summary"},
      {{"--input", input, "--archive", Archive(), "--input", input}, "--input"},
  };
  for (const auto& [words, option] : cases) {
    SCOPED_TRACE(::testing::PrintToString(words));
    std::vector<std::string> args = {"KOMPAS2QUICKSALES"};
    args.insert(args.end(), words.begin(), words.end());
    ExpectOneErrorLineNaming(Run(args), option);
  }
  EXPECT_TRUE(ArchiveFiles().empty());
  EXPECT_FALSE(fs::exists(summary));
}

TEST_F(BatchTest, HelpAfterTheModeWordPrintsTheUsageAndRunsNothing) {
  const Outcome outcome = Run(
      {"KOMPAS2QUICKSALES", "EXTRA", "--input", Input("x\r\n"), "--archive", Archive(), "--help"});
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_NE(outcome.out.find("--input FILE"), std::string::npos) << outcome.out;
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(ArchiveFiles().empty());
}

TEST_F(BatchTest, WindowModeWithoutADisplayEndsWithOneErrorLine) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows program always has a desktop to show its window on";
#endif
  const WithoutEnvironmentVariable no_platform("QT_QPA_PLATFORM");
  const WithoutEnvironmentVariable no_x11("DISPLAY");
  const WithoutEnvironmentVariable no_wayland("WAYLAND_DISPLAY");
  ExpectOneErrorLineNaming(Run({"KOMPAS2QUICKSALES", "--archive", Archive()}), "нет экрана");
}

TEST_F(BatchTest, ArchiveDefaultsToTheProgramsFolder) {
  // With no --archive the settings of the program's own folder are used: the post-box setting
  // written there names that folder.
  const fs::path own_ini = fs::path(TELMO_BINARY_DIR) / "TELMO.INI";
  if (fs::exists(own_ini)) {
    GTEST_SKIP() << "the build folder has a settings file of its own";
  }
  if (::access(TELMO_BINARY_DIR, W_OK) != 0) GTEST_SKIP() << "the build folder is read-only";
  // An empty settings file makes the build folder an archive folder.
  WriteFile(own_ini, "");
  const Outcome outcome = Run({"SKYNET2QUICKSALES", "--input", Input("a\r\n")});
  const std::string written = ReadFile(own_ini);
  fs::remove(own_ini);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_NE(written.find(fs::canonical(TELMO_BINARY_DIR).string() + "\\Post_box\\"),
            std::string::npos)
      << written;
}

}  // namespace
}  // namespace telmo
