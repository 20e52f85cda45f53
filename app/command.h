// The program as its command line makes it run:
//
//   telmo-import MODE [--input FILE] [--archive DIR] [--summary JSON]   (see app/command_line.h)
//   telmo-import detect FILE
//   telmo-import recover|undo [--archive DIR]                             (see app/maintenance.h)
//   telmo-import [--help | -h | help | --version]
//
// With --input the run is a batch run (no window, messages on standard output, the words that
// were ignored named on one line of standard error); without it the progress window, the file
// dialog and the message boxes are shown, and ignored words are passed over in silence. The
// archive folder is DIR, or else the folder of the executable. An unknown mode word without
// --input only starts up (the settings are read) and ends with exit code 0, as the archive's
// menus rely on; with --input it is a usage error naming the modes. No word at all, or a help
// word, prints the usage. The commands check their words before they act: "--help" prints their
// usage, any word they do not take is a usage error (exit code 1, nothing done): app/commands.h.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace telmo {

// Runs the command `arguments` (UTF-8, the program's path first, as the system started it) and
// returns the exit code. Every file of the command is reached through `files`: the operating
// system's, or a test's (the test build of the program passes a TestFileSystem).
int RunCommand(const std::vector<std::string>& arguments,
               platform::FileSystem& files = platform::SystemFileSystem());

// The program's main: the command line in UTF-8 to RunCommand, and the last catch, so that no
// exception ends the program with a raw text or a core dump. Its files are reached through
// `files`, as RunCommand's.
int ProgramMain(int argc, char** argv, platform::FileSystem& files = platform::SystemFileSystem());

}  // namespace telmo
