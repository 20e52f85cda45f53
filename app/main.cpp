// telmo-import MODE [--input FILE] [--archive DIR] [--summary FILE]
// telmo-import detect FILE
// telmo-import recover|undo [--archive DIR]
//
// With --input the run is a batch run (no window, messages on standard output; --summary writes
// a JSON account of it); without it the progress window, the file dialog and message boxes are
// shown. The archive folder is DIR, or else the folder of the executable. "detect" prints the
// mode word that fits FILE. "recover"
// finishes or discards what killed runs left in the archive's output folders; "undo" puts back
// the files that the last run replaced (app/maintenance.h).
#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/batch_view.h"
#include "app/detect.h"
#include "app/import_run.h"
#include "app/maintenance.h"
#include "app/window_mode.h"
#include "run/program.h"
#include "text/paths.h"
#include "text/platform.h"

namespace {

struct Options {
  bool batch = false;
  std::string input;
  std::string archive;
  std::optional<std::filesystem::path> summary;
};

std::filesystem::path ExecutableFolder(const char* argv0) {
  const std::filesystem::path self = telmo::platform::ExecutablePath();
  if (!self.empty()) return self.parent_path();
  return std::filesystem::absolute(telmo::PathFromUtf8(argv0)).parent_path();
}

// Parses the arguments; returns the exit code when the program ends here (help or a usage error).
// `lenient` accepts anything and keeps what could be read.
std::optional<int> ParseOptions(int argc, char** argv, bool lenient, Options& options) {
  CLI::App cli{"Converts an exchange file into the tables of the TELMO archive.", "telmo-import"};
  std::string mode_word;
  cli.add_option("mode", mode_word,
                 "IMPORTNDFL02, IMPORTXML, IMPORTXML06, ANK2DBF, ANKXML2DBF, "
                 "SZVXML2DBF, KOMPAS2QUICKSALES or SKYNET2QUICKSALES");
  CLI::Option* input =
      cli.add_option("--input", options.input, "batch run on this file (no window)");
  cli.add_option("--archive", options.archive, "archive folder (default: the program's folder)");
  std::string summary;
  CLI::Option* summary_option =
      cli.add_option("--summary", summary, "write a JSON summary of the batch run to this file")
          ->needs(input);
  cli.allow_extras(lenient);
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (lenient) return std::nullopt;
    if (error.get_exit_code() == 0) return cli.exit(error);
    std::cerr << "telmo-import: " << error.what() << std::endl;
    return 1;
  }
  options.batch = input->count() > 0;
  if (summary_option->count() > 0) options.summary = telmo::PathFromUtf8(summary);
  return std::nullopt;
}

std::filesystem::path ArchiveFolder(const Options& options, const char* argv0) {
  return options.archive.empty() ? ExecutableFolder(argv0) : telmo::PathFromUtf8(options.archive);
}

// A missing or unknown mode word: start-up still reads the settings, and nothing else happens.
int StartUpOnly(int argc, char** argv) {
  Options options;
  ParseOptions(argc, argv, /*lenient=*/true, options);
  try {
    telmo::LoadProgram(ArchiveFolder(options, argv[0]));
  } catch (const std::exception& error) {
    std::cerr << "telmo-import: " << telmo::ErrorText(error) << std::endl;
    return 1;
  }
  return 0;
}

int Main(int argc, char** argv) {
  // "detect" is no mode word (those are compared exactly), so it cannot shadow one.
  if (argc >= 2 && std::string_view(argv[1]) == "detect") {
    if (argc == 3) return telmo::RunDetect(telmo::PathFromUtf8(argv[2]));
    std::cerr << "telmo-import: usage: telmo-import detect FILE" << std::endl;
    return 1;
  }
  // "recover" and "undo" work on the archive's output folders, no mode word either.
  if (argc >= 2 &&
      (std::string_view(argv[1]) == "recover" || std::string_view(argv[1]) == "undo")) {
    Options options;
    ParseOptions(argc, argv, /*lenient=*/true, options);
    const std::filesystem::path archive = ArchiveFolder(options, argv[0]);
    return std::string_view(argv[1]) == "recover" ? telmo::RunRecover(archive)
                                                  : telmo::RunUndo(archive);
  }
  // The mode word is looked at before anything else is parsed: without a known word the program
  // ends silently, whatever else the command line holds.
  if (argc < 2 || !telmo::ModeFromWord(argv[1])) return StartUpOnly(argc, argv);
  const telmo::ImportMode mode = *telmo::ModeFromWord(argv[1]);

  Options options;
  if (const std::optional<int> exit_code = ParseOptions(argc, argv, /*lenient=*/false, options)) {
    return *exit_code;
  }
  const std::filesystem::path archive = ArchiveFolder(options, argv[0]);
  if (options.batch) {
    return telmo::RunBatch(mode, telmo::PathFromUtf8(options.input), archive, options.summary);
  }
  return telmo::RunWindowMode(argc, argv, mode, archive);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // The arguments in UTF-8 (on Windows read as wide text), kept alive for the whole run.
    std::vector<std::string> arguments = telmo::platform::Utf8Arguments(argc, argv);
    std::vector<char*> utf8_argv;
    for (std::string& argument : arguments) utf8_argv.push_back(argument.data());
    utf8_argv.push_back(nullptr);
    telmo::platform::UseUtf8Console();
    return Main(static_cast<int>(arguments.size()), utf8_argv.data());
  } catch (const std::exception& error) {
    std::cerr << "telmo-import: " << telmo::ErrorText(error) << std::endl;
  } catch (...) {
    std::cerr << "telmo-import: unknown error" << std::endl;
  }
  return 1;
}
