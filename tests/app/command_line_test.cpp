// The words after the mode word: the three options wherever they stand, every other word ignored
// in its order, and the usage errors.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/commands.h"

namespace telmo {
namespace {

using Words = std::vector<std::string>;

TEST(CommandLineTest, OptionsCountWhereverTheyStandAndOtherWordsAreIgnored) {
  struct Case {
    Words words;
    std::optional<std::string> input;
    std::optional<std::string> archive;
    std::optional<std::string> summary;
    Words ignored;
  };
  const Case cases[] = {
      {{}, std::nullopt, std::nullopt, std::nullopt, {}},
      {{"--input", "a.txt", "--archive", "C:\\TELMO\\", "--summary", "s.json"},
       "a.txt",
       "C:\\TELMO\\",
       "s.json",
       {}},
      {{"--input=a.txt", "--archive=d"}, "a.txt", "d", std::nullopt, {}},
      {{"EXTRA", "--archive", "d", "C:\\TELMO\\"},
       std::nullopt,
       "d",
       std::nullopt,
       {"EXTRA", "C:\\TELMO\\"}},
      // An unknown switch takes no value, so the option after it keeps its own.
      {{"--bogus", "--input", "a.txt"}, "a.txt", std::nullopt, std::nullopt, {"--bogus"}},
      {{"--bogus", "word", "--input", "a.txt", "-x", "--bogus=1", "/x"},
       "a.txt",
       std::nullopt,
       std::nullopt,
       {"--bogus", "word", "-x", "--bogus=1", "/x"}},
      // "--" is one more word: the options after it count as well.
      {{"--", "--input", "a.txt", "--"}, "a.txt", std::nullopt, std::nullopt, {"--", "--"}},
      // Names compare exactly; a value that begins with '-' is given with '='.
      {{"--Input", "x", "--inputs=y", "--input=-a.txt"},
       "-a.txt",
       std::nullopt,
       std::nullopt,
       {"--Input", "x", "--inputs=y"}},
      {{"--archive", "", "--input="}, "", "", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const CommandLine line = ParseCommandLine(c.words);
    EXPECT_EQ(line.error, "");
    EXPECT_FALSE(line.help);
    EXPECT_EQ(line.input, c.input);
    EXPECT_EQ(line.archive, c.archive);
    EXPECT_EQ(line.summary, c.summary);
    EXPECT_EQ(line.ignored, c.ignored);
  }
}

TEST(CommandLineTest, OptionWithoutItsValueTwiceOrOutOfPlaceIsAUsageError) {
  const std::vector<std::pair<Words, std::string>> cases = {
      {{"--input"}, "после --input нужен путь к файлу"},
      {{"--input", "--archive", "d"}, "после --input нужен путь к файлу"},
      {{"--input", "-x"}, "после --input нужен путь к файлу"},
      {{"--input", "a.txt", "--archive"}, "после --archive нужен путь к папке"},
      {{"--input", "a.txt", "--summary"}, "после --summary нужен путь к файлу"},
      {{"--input", "a.txt", "--input=b.txt"}, "--input указан дважды"},
      {{"EXTRA", "--summary", "s.json"}, "--summary без --input: отчёт пишет только пакетный запуск"},
      // The first error is the one reported.
      {{"--archive", "--input"}, "после --archive нужен путь к папке"},
  };
  for (const auto& [words, error] : cases) {
    EXPECT_EQ(ParseCommandLine(words).error, error) << ::testing::PrintToString(words);
  }
}

TEST(CommandLineTest, HelpIsSeenAmongOtherWords) {
  for (const Words& words : {Words{"--help"}, Words{"EXTRA", "-h", "--input", "a.txt"}}) {
    const CommandLine line = ParseCommandLine(words);
    EXPECT_TRUE(line.help) << ::testing::PrintToString(words);
    EXPECT_EQ(line.error, "");
  }
  EXPECT_NE(Usage().find("--input FILE"), std::string::npos);
}

// The usage lists the commands of the command table, the mode words of the mode table in their
// order and the options.
TEST(CommandLineTest, UsageListsTheCommandsTheModeWordsAndTheOptions) {
  EXPECT_EQ(Usage(),
            "telmo-import переносит файл обмена в таблицы архива TELMO.\n"
            "\n"
            "Запуск: telmo-import MODE [--input FILE] [--archive DIR] [--summary JSON]\n"
            "        telmo-import detect FILE\n"
            "        telmo-import recover [--archive DIR]\n"
            "        telmo-import undo [--archive DIR]\n"
            "        telmo-import --help | --version\n"
            "\n"
            "MODE: IMPORTNDFL02, IMPORTXML, IMPORTXML06, ANK2DBF, ANKXML2DBF, SZVXML2DBF,\n"
            "KOMPAS2QUICKSALES или SKYNET2QUICKSALES.\n"
            "  --input FILE     пакетный запуск на этом файле: без окна и без выбора файла\n"
            "  --archive DIR    папка архива (без него папка программы)\n"
            "  --summary JSON   записать в этот файл отчёт пакетного запуска\n"
            "Без --input показывается окно с выбором файла. Другие слова после MODE не "
            "учитываются.\n"
            "  detect   печатает режим, которым читается FILE\n"
            "  recover  завершает или отменяет то, что прерванные запуски оставили в папках "
            "вывода\n"
            "  undo     возвращает на место файлы, которые заменил последний запуск\n");
}

}  // namespace
}  // namespace telmo
