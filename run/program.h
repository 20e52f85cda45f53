// The start-up values of the process: the program's folders, the shared settings file, the
// report year and the random generator that draws UNIC values.
#pragma once

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "platform/file_system.h"
#include "run/settings.h"

namespace telmo {

struct Program {
  // The archive folder without a trailing separator, as 1251 text ("program folder"); names are
  // built from it by appending "\Post_box\" and the like.
  std::string folder;
  // The same with a trailing backslash ("program path").
  std::string path;
  // The shared settings-file object; converters replace it by their own at their start.
  std::unique_ptr<IniFile> settings;
  // Decimal text of ("Main"/"OtchGod", default 7) + 1998.
  std::string report_year;
  // Seeded once at start; draws the UNIC values (records/unic.h).
  std::mt19937 random;
  // What the program's files are reached through: the operating system's, or a test's. A run
  // makes its workspace on it (run/run.h).
  platform::FileSystem* files = &platform::SystemFileSystem();
};

// The folder of the running executable, where its default archive and its window module are: the
// system's answer, or else the folder of `program`, the program's path as started (UTF-8).
std::filesystem::path ExecutableFolder(const std::string& program);

// Loads the start-up values for the archive folder `archive_dir` (the executable's folder when no
// other is given) and seeds the random generator from the clock (or from TELMO_RANDOM_SEED).
// Its files, and those of every run of it, are reached through `files`.
Program LoadProgram(const std::filesystem::path& archive_dir,
                    platform::FileSystem& files = platform::SystemFileSystem());

// Refuses a folder that is no archive before anything is written there: throws Error (kIo)
// naming program.folder and what is missing when it does not exist, or when it holds neither
// "TELMO.INI" nor a "main" folder (in any letter case). An archive folder with "main" and
// without "TELMO.INI" is one: its settings take their defaults.
void RequireArchiveFolder(const Program& program);

}  // namespace telmo
