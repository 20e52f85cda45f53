// The commands of the program beside the modes, in one table: "detect", "recover" and "undo",
// each with the words it takes, what it does and how it checks its words before it acts
// ("--help" prints its usage; any word it does not take is a usage error, exit code 1, nothing
// done). The usage text of the program comes from this table, the mode table (app/modes.h) and
// the options of app/command_line.h.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "app/command_line.h"
#include "platform/file_system.h"

namespace telmo {

struct ProgramCommand {
  std::string_view word;
  std::string_view arguments;  // what follows the word, for the usage text
  std::string_view help;       // what it does (UTF-8)
  // Runs the command on the words after its own; `program` is the program's path (UTF-8).
  // Returns the exit code.
  int (*run)(const std::string& program, std::span<const std::string> words,
             platform::FileSystem& files);
};

std::span<const ProgramCommand> ProgramCommands();

// The archive folder that `line` names, or else the folder of the executable `program`.
std::filesystem::path ArchiveFolder(const CommandLine& line, const std::string& program);

// Prints "telmo-import: " + `line` on standard error; returns 1, the exit code of a usage error.
int UsageError(const std::string& line);

// The usage text, printed for "--help", "-h", "help" or no word at all: the program's forms of
// call, the modes, the options and the commands, in several lines ending with a line end.
std::string Usage();

}  // namespace telmo
