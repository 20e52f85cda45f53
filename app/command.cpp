#include "app/command.h"

#include <filesystem>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/batch_view.h"
#include "app/command_line.h"
#include "app/commands.h"
#include "app/import_run.h"
#include "app/window_mode.h"
#include "platform/platform.h"
#include "run/program.h"

namespace telmo {

namespace {

using Words = std::span<const std::string>;

constexpr std::string_view kVersion = TELMO_VERSION;

// A first word that is no mode word and no command: without --input, window mode's silent end
// (start-up still reads the settings of the archive that the words name, whatever else they
// hold); with it, a batch run that names no mode, a usage error.
int NoMode(const std::string& program, Words words, platform::FileSystem& files) {
  const CommandLine line = ParseCommandLine(words);
  if (line.input) {
    const std::string word = words[0].starts_with('-') ? std::string() : words[0];
    return UsageError(
        (word.empty() ? std::string("нет слова режима") : "«" + word + "» — не режим") +
        "; режимы: " + ModeList());
  }
  try {
    LoadProgram(ArchiveFolder(line, program), files);
  } catch (const std::exception& error) {
    std::cerr << "telmo-import: " << ErrorText(error) << std::endl;
    return 1;
  }
  return 0;
}

void WarnIgnored(const std::vector<std::string>& ignored) {
  if (ignored.empty()) return;
  std::cerr << "telmo-import: пропущены слова:";
  for (const std::string& word : ignored) std::cerr << ' ' << word;
  std::cerr << std::endl;
}

}  // namespace

int ProgramMain(int argc, char** argv, platform::FileSystem& files) {
  try {
    // The arguments in UTF-8 (on Windows read as wide text from the process).
    const std::vector<std::string> arguments = platform::Utf8Arguments(argc, argv);
    platform::UseUtf8Console();
    return RunCommand(arguments, files);
  } catch (const std::exception& error) {
    std::cerr << "telmo-import: " << ErrorText(error) << std::endl;
  } catch (...) {
    std::cerr << "telmo-import: " << kUnknownError << std::endl;
  }
  return 1;
}

int RunCommand(const std::vector<std::string>& arguments, platform::FileSystem& files) {
  const std::string program = arguments.empty() ? std::string() : arguments[0];
  const Words words = std::span(arguments).subspan(arguments.empty() ? 0 : 1);
  if (words.empty() || IsHelpWord(words[0]) || words[0] == "help") {
    std::cout << Usage();
    return 0;
  }
  if (words[0] == "--version") {
    std::cout << "telmo-import " << kVersion << std::endl;
    return 0;
  }
  for (const ProgramCommand& command : ProgramCommands()) {
    if (words[0] == command.word) return command.run(program, words.subspan(1), files);
  }
  // The mode word is looked at before anything else: without a known word the program ends
  // silently, whatever else the command line holds, unless it asks for a batch run.
  const ImportMode* mode = ModeFromWord(words[0]);
  if (!mode) return NoMode(program, words, files);

  const CommandLine line = ParseCommandLine(words.subspan(1));
  if (line.help) {
    std::cout << Usage();
    return 0;
  }
  if (!line.error.empty()) return UsageError(line.error);
  const std::filesystem::path archive = ArchiveFolder(line, program);
  if (line.input) {
    WarnIgnored(line.ignored);
    std::optional<std::filesystem::path> summary;
    if (line.summary) summary = PathFromUtf8(*line.summary);
    return RunBatch(*mode, PathFromUtf8(*line.input), archive, summary, files);
  }
  return RunWindowMode(program, *mode, archive, files);
}

}  // namespace telmo
