// The words of a command line after the mode word:
//
//   telmo-import MODE [--input FILE] [--archive DIR] [--summary JSON]
//
// --input, --archive and --summary (also written --input=FILE) count wherever they stand. Every
// other word is ignored and kept in a list: a second plain word, an unknown switch ("--bogus",
// "--bogus=1", "-x"), a path such as "C:\TELMO\", a "--". The archive starts the program from
// its menus with words of its own after the mode word, and those must not stop a run. An unknown
// switch never takes the word after it, so it cannot swallow a real option; a known option takes
// the next word as its value only when that word does not begin with '-' (a value that does is
// written "--input=-name").
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace telmo {

struct CommandLine {
  std::optional<std::string> input;    // UTF-8, as given
  std::optional<std::string> archive;  // UTF-8, as given
  std::optional<std::string> summary;  // UTF-8, as given
  bool help = false;                   // "-h" or "--help" was given
  std::vector<std::string> ignored;    // the other words, in their order
  std::string error;  // the first usage error (UTF-8, one line), empty when there is none
};

// "-h" or "--help".
bool IsHelpWord(std::string_view word);

// The lines of the usage text that name the options, one per option, each ended by a line end.
std::string OptionsUsage();
// "A, B, ... или H": the words of the mode table (app/modes.h) in their order, on one line.
std::string ModeList();
// "MODE: " + ModeList() + ".", filled into lines of at most 80 characters, each ended by a line
// end.
std::string ModesUsage();

// Reads `words`, the words after the mode word. A known option without its value, one given
// twice, or --summary without --input is a usage error; ignored words never are.
CommandLine ParseCommandLine(std::span<const std::string> words);

}  // namespace telmo
