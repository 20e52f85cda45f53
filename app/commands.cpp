/*
 * Holds the table of commands that are not modes, the functions behind its rows and the usage text
 * built from it. A command function receives the words after its own, answers a help word or a
 * usage error itself, and otherwise passes a path to the code that does the work. The two commands
 * that work on an archive share one word check, which yields either the folder or a finished exit
 * code. The functions find their rows by fixed index, so the table's order and those indexes must
 * change together.
 */
#include "app/commands.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <variant>
#include <vector>

#include "app/detect.h"
#include "app/maintenance.h"
#include "run/program.h"
#include "text/path_text.h"

namespace telmo {

namespace {

using Words = std::span<const std::string>;

// Declared ahead because the table needs their addresses, while their bodies read the table for
// usage texts.
int Detect(const std::string& program, Words words, platform::FileSystem& files);
int Recover(const std::string& program, Words words, platform::FileSystem& files);
int Undo(const std::string& program, Words words, platform::FileSystem& files);

// No command word is a mode word (those are compared exactly), so none can shadow one.
constexpr ProgramCommand kCommands[] = {
    {"detect", "FILE", "печатает режим, которым читается FILE", Detect},
    {"recover", "[--archive DIR]",
     "завершает или отменяет то, что прерванные запуски оставили в папках вывода", Recover},
    {"undo", "[--archive DIR]", "возвращает на место файлы, которые заменил последний запуск",
     Undo},
};

// "telmo-import WORD ARGUMENTS", as the usage and the usage errors show a command.
std::string CallOf(const ProgramCommand& command) {
  return "telmo-import " + std::string(command.word) + " " + std::string(command.arguments);
}

std::string CommandUsage(const ProgramCommand& command) {
  return "Запуск: " + CallOf(command) + "\n  " + std::string(command.help) + "\n";
}

// The words after a command that takes "[--archive DIR]" alone: its archive folder, or the exit
// code when the words hold its usage request (printed) or a usage error.
std::variant<std::filesystem::path, int> ArchiveOfCommand(const ProgramCommand& command,
                                                          const std::string& program, Words words) {
  const CommandLine line = ParseCommandLine(words);
  if (line.help) {
    std::cout << CommandUsage(command);
    return 0;
  }
  // Later assignments win, so an ignored word is named before --summary, and --summary before
  // --input.
  std::optional<std::string> unknown;
  if (line.input) unknown = "--input";
  if (line.summary) unknown = "--summary";
  if (!line.ignored.empty()) unknown = line.ignored.front();
  // Must come before the parser's own error: "recover --summary a.json" also sets the error about
  // a missing --input, which would suggest adding an option that this command refuses.
  if (unknown) {
    return UsageError(std::string(command.word) + ": неизвестное слово «" + *unknown +
                      "»; запуск: " + CallOf(command));
  }
  // What can remain here is an option without its value or --archive given twice.
  if (!line.error.empty()) return UsageError(line.error);
  return ArchiveFolder(line, program);
}

int Detect(const std::string&, Words words, platform::FileSystem& files) {
  if (std::any_of(words.begin(), words.end(), IsHelpWord)) {
    std::cout << CommandUsage(kCommands[0]);
    return 0;
  }
  // A file whose name begins with '-' has to be given with a folder, as "./-name".
  if (words.size() != 1 || words[0].starts_with('-')) {
    return UsageError("detect: нужно одно имя файла; запуск: " + CallOf(kCommands[0]));
  }
  return RunDetect(PathFromUtf8(words[0]), files);
}

int Recover(const std::string& program, Words words, platform::FileSystem& files) {
  const auto archive = ArchiveOfCommand(kCommands[1], program, words);
  // An int means that the answer has already been printed, so nothing is run.
  if (const int* exit_code = std::get_if<int>(&archive)) return *exit_code;
  return RunRecover(std::get<std::filesystem::path>(archive), files);
}

int Undo(const std::string& program, Words words, platform::FileSystem& files) {
  const auto archive = ArchiveOfCommand(kCommands[2], program, words);
  if (const int* exit_code = std::get_if<int>(&archive)) return *exit_code;
  return RunUndo(std::get<std::filesystem::path>(archive), files);
}

}  // namespace

std::span<const ProgramCommand> ProgramCommands() {
  return kCommands;
}

std::filesystem::path ArchiveFolder(const CommandLine& line, const std::string& program) {
  // "--archive=" gives an empty value, which counts as no folder named.
  if (!line.archive || line.archive->empty()) return ExecutableFolder(program);
  return PathFromUtf8(*line.archive);
}

int UsageError(const std::string& line) {
  std::cerr << "telmo-import: " << line << std::endl;
  return 1;
}

std::string Usage() {
  std::string text =
      "telmo-import переносит файл обмена в таблицы архива TELMO.\n"
      "\n"
      "Запуск: telmo-import MODE [--input FILE] [--archive DIR] [--summary JSON]\n";
  // Eight blanks match the width of "Запуск: ", so the calls line up under the first one.
  for (const ProgramCommand& command : kCommands) text += "        " + CallOf(command) + "\n";
  text += "        telmo-import --help | --version\n\n" + ModesUsage() + OptionsUsage() +
          "Без --input показывается окно с выбором файла. Другие слова после MODE не "
          "учитываются.\n";
  for (const ProgramCommand& command : kCommands) {
    // Pads the word to nine columns: "undo" gets five blanks, "recover" two. The subtraction is
    // unsigned, so a command word may have at most nine characters.
    text += "  " + std::string(command.word) +
            std::string(std::max<size_t>(1, 9 - command.word.size()), ' ') +
            std::string(command.help) + "\n";
  }
  return text;
}

}  // namespace telmo
