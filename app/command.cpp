#include "app/command.h"

#include <filesystem>
#include <iostream>
#include <optional>
#include <span>
#include <string_view>

#include "app/batch_view.h"
#include "app/command_line.h"
#include "app/detect.h"
#include "app/import_run.h"
#include "app/maintenance.h"
#include "app/window_mode.h"
#include "platform/platform.h"
#include "run/program.h"

namespace telmo {

namespace {

std::filesystem::path ArchiveFolder(const CommandLine& line, const std::string& program) {
  if (!line.archive || line.archive->empty()) return ExecutableFolder(program);
  return PathFromUtf8(*line.archive);
}

// A missing or unknown mode word: start-up still reads the settings of the archive that the
// words name, whatever else they hold, and nothing else happens.
int StartUpOnly(const std::string& program, std::span<const std::string> words,
                platform::FileSystem& files) {
  try {
    LoadProgram(ArchiveFolder(ParseCommandLine(words), program), files);
  } catch (const std::exception& error) {
    std::cerr << "telmo-import: " << ErrorText(error) << std::endl;
    return 1;
  }
  return 0;
}

void WarnIgnored(const std::vector<std::string>& ignored) {
  if (ignored.empty()) return;
  std::cerr << "telmo-import: ignored:";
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
  const std::span<const std::string> words =
      std::span(arguments).subspan(arguments.empty() ? 0 : 1);
  // "detect" is no mode word (those are compared exactly), so it cannot shadow one.
  if (!words.empty() && words[0] == "detect") {
    if (words.size() == 2) return RunDetect(PathFromUtf8(words[1]), files);
    std::cerr << "telmo-import: usage: telmo-import detect FILE" << std::endl;
    return 1;
  }
  // "recover" and "undo" work on the archive's output folders (app/maintenance.h); no mode word
  // either, and what follows them is read as after a mode word.
  if (!words.empty() && (words[0] == "recover" || words[0] == "undo")) {
    const CommandLine line = ParseCommandLine(words.subspan(1));
    if (!line.error.empty()) {
      std::cerr << "telmo-import: " << line.error << std::endl;
      return 1;
    }
    const std::filesystem::path archive = ArchiveFolder(line, program);
    return words[0] == "recover" ? RunRecover(archive, files) : RunUndo(archive, files);
  }
  // The mode word is looked at before anything else: without a known word the program ends
  // silently, whatever else the command line holds.
  const ImportMode* mode = words.empty() ? nullptr : ModeFromWord(words[0]);
  if (!mode) return StartUpOnly(program, words, files);

  const CommandLine line = ParseCommandLine(words.subspan(1));
  if (line.help) {
    std::cout << Usage();
    return 0;
  }
  if (!line.error.empty()) {
    std::cerr << "telmo-import: " << line.error << std::endl;
    return 1;
  }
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
