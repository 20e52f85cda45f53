// What the built program checks before it acts: the words of its commands, the archive folder,
// and what a batch run reads and writes. Each refusal is one line on standard error, exit code 1,
// and nothing changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "files/paths.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_archive.h"

namespace telmo {
namespace {

namespace fs = std::filesystem;
using testing::ProcessOutcome;

const fs::path kSamples = fs::path(TELMO_SOURCE_DIR) / "samples" / "input";

ProcessOutcome RunProgram(const std::vector<std::string>& args) {
  return testing::RunBuiltProgram("telmo-import", args);
}

std::string Sample(const std::string& name) {
  return PathToUtf8(kSamples / PathFromUtf8(name));
}

// Exactly one line on standard error, beginning with "telmo-import: " + `start`, nothing on
// standard output, exit code 1.
void ExpectRefused(const ProcessOutcome& outcome, const std::string& start) {
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err.rfind("telmo-import: " + start, 0), 0u) << outcome.err;
  EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
}

// After a run, "undo", "recover" and "detect" with --help print their usage and undo nothing; a
// word they do not take is a usage error and undoes nothing either.
TEST(CommandWordsTest, CommandsPrintTheirUsageOrRefuseWordsTheyDoNotTake) {
  testing::TempArchive archive;
  const std::string dir = PathToUtf8(archive.dir());
  ASSERT_EQ(
      RunProgram({"IMPORTNDFL02", "--input", Sample("ndfl02.txt"), "--archive", dir}).exit_code, 0);
  const std::map<std::string, std::string> after_run = testing::FilesBelow(archive.dir());

  const std::vector<std::pair<std::vector<std::string>, std::string>> usages = {
      {{"undo", "--help", "--archive", dir}, "Запуск: telmo-import undo [--archive DIR]\n"},
      {{"undo", "--archive", dir, "-h"}, "Запуск: telmo-import undo [--archive DIR]\n"},
      {{"recover", "--help", "--archive", dir}, "Запуск: telmo-import recover [--archive DIR]\n"},
      {{"detect", "--help"}, "Запуск: telmo-import detect FILE\n"},
  };
  for (const auto& [args, usage] : usages) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ProcessOutcome outcome = RunProgram(args);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.out.rfind(usage, 0), 0u) << outcome.out;
    EXPECT_EQ(outcome.err, "");
  }
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{"undo", "-n", "--archive", dir}, "undo: неизвестное слово «-n»"},
      {{"undo", "--archive", dir, "EXTRA"}, "undo: неизвестное слово «EXTRA»"},
      {{"undo", "--archiv", dir}, "undo: неизвестное слово «--archiv»"},
      {{"recover", "--input", Sample("ndfl02.txt"), "--archive", dir},
       "recover: неизвестное слово «--input»"},
      {{"recover", "--archive"}, "после --archive нужен путь к папке"},
      {{"detect", "--bogus", Sample("ndfl02.txt")}, "detect: нужно одно имя файла"},
      {{"detect"}, "detect: нужно одно имя файла"},
  };
  for (const auto& [args, start] : refused) {
    SCOPED_TRACE(::testing::PrintToString(args));
    ExpectRefused(RunProgram(args), start);
  }
  EXPECT_TRUE(testing::FilesBelow(archive.dir()) == after_run) << "the archive changed";
}

// A folder that holds neither TELMO.INI nor "main", or that does not exist, is refused by every
// command that would write there, naming it, and nothing is created in it.
TEST(CommandWordsTest, FolderThatIsNoArchiveIsRefusedBeforeAnythingIsWritten) {
  testing::ScratchDir empty("not-an-archive");
  const std::string dir = PathToUtf8(empty.path());
  const std::string missing = PathToUtf8(empty / "missing");
  const std::string input = Sample("ndfl02.txt");
  const std::string no_archive =
      "папка '" + dir + "' — не архив TELMO: в ней нет ни TELMO.INI, ни папки main";
  const std::string no_folder = "нет папки архива '" + missing + "'";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"IMPORTNDFL02", "--input", input, "--archive", dir}, no_archive},
      {{"KOMPAS2QUICKSALES", "--input", Sample("kompas_export.txt"), "--archive", dir}, no_archive},
      {{"recover", "--archive", dir}, no_archive},
      {{"undo", "--archive", dir}, no_archive},
      {{"IMPORTNDFL02", "--input", input, "--archive", missing}, no_folder},
      {{"recover", "--archive", missing}, no_folder},
      {{"undo", "--archive", missing}, no_folder},
  };
  for (const auto& [args, line] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ProcessOutcome outcome = RunProgram(args);
    ExpectRefused(outcome, line);
    EXPECT_EQ(outcome.err, "telmo-import: " + line + "\n");
  }
  EXPECT_TRUE(fs::is_empty(empty.path()));

  // An archive with "main" and without TELMO.INI runs as before, on the settings' defaults.
  testing::TempArchive archive;
  fs::remove(archive.File("TELMO.INI"));
  const ProcessOutcome run =
      RunProgram({"IMPORTNDFL02", "--input", input, "--archive", PathToUtf8(archive.dir())});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out.rfind("Добавлено 4 строк", 0), 0u) << run.out;
}

// A mistyped --archive is an ignored word: the run takes the program's own folder, which is no
// archive, and is refused there instead of creating TELMO.INI and Post_box beside the program.
TEST(CommandWordsTest, MistypedArchiveOptionCreatesNothingBesideTheProgram) {
  const fs::path own = TELMO_BINARY_DIR;
  if (fs::exists(own / "TELMO.INI") || fs::exists(own / "main")) {
    GTEST_SKIP() << "the build folder is an archive folder";
  }
  testing::TempArchive archive;
  const ProcessOutcome outcome = RunProgram(
      {"IMPORTNDFL02", "--input", Sample("ndfl02.txt"), "--archiv", PathToUtf8(archive.dir())});
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_NE(outcome.err.find("не архив TELMO"), std::string::npos) << outcome.err;
  EXPECT_FALSE(fs::exists(own / "TELMO.INI"));
  EXPECT_FALSE(fs::exists(own / "Post_box"));
}

// An input that is no regular file, and a summary that could not be written, are refused before
// anything is converted: the archive keeps every byte.
TEST(CommandWordsTest, BatchRunChecksItsInputAndSummaryBeforeItConverts) {
  testing::TempArchive archive;
  testing::ScratchDir io("batch-files");
  const std::string dir = PathToUtf8(archive.dir());
  const std::string input = Sample("ndfl02.txt");
  ASSERT_EQ(RunProgram({"IMPORTNDFL02", "--input", input, "--archive", dir}).exit_code, 0);
  const std::map<std::string, std::string> before = testing::FilesBelow(archive.dir());

  const std::string folder = PathToUtf8(io.path());
  std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--input", folder}, "--input '" + folder + "': это папка, а нужен файл"},
      {{"--input", PathToUtf8(io / "none.txt")}, "нет файла '" + PathToUtf8(io / "none.txt") + "'"},
      {{"--input", input, "--summary", PathToUtf8(io / "missing" / "run.json")},
       "--summary '" + PathToUtf8(io / "missing" / "run.json") + "': нет папки '" +
           PathToUtf8(io / "missing") + "'"},
      {{"--input", input, "--summary", folder},
       "--summary '" + folder + "': это папка, а нужен файл"},
  };
#ifndef _WIN32
  cases.push_back({{"--input", "/dev/null"}, "--input '/dev/null': это устройство, а нужен файл"});
#endif
  for (auto& [args, line] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    args.insert(args.begin(), {"IMPORTNDFL02", "--archive", dir});
    const ProcessOutcome outcome = RunProgram(args);
    ExpectRefused(outcome, line);
    EXPECT_EQ(outcome.err, "telmo-import: " + line + "\n");
  }
  EXPECT_TRUE(testing::FilesBelow(archive.dir()) == before) << "the archive changed";
  EXPECT_EQ(std::distance(fs::directory_iterator(io.path()), fs::directory_iterator()), 0);

  // The input's refusal is the run's error: the summary says so.
  const fs::path summary = io / "run.json";
  const ProcessOutcome refused = RunProgram(
      {"IMPORTNDFL02", "--input", folder, "--archive", dir, "--summary", PathToUtf8(summary)});
  EXPECT_EQ(refused.exit_code, 1);
  const std::string account = testing::ReadFile(summary);
  EXPECT_NE(account.find("\"result\": \"error\""), std::string::npos) << account;
  EXPECT_NE(account.find("это папка"), std::string::npos) << account;
}

}  // namespace
}  // namespace telmo
