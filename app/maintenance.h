// The archive administrator's commands on what runs left in the output folders:
//   telmo-import recover [--archive DIR]   finishes or discards what killed runs left
//   telmo-import undo [--archive DIR]      puts back the files the last run replaced
// The output folders of an archive are those that the mode table names (OutputFolderNames in
// app/modes.h): the post-box folders as the settings name them, their defaults and the archive
// folder itself (where "CRM.txt" goes). Each folder is locked as a run locks it. A folder that is
// no archive (RequireArchiveFolder of run/program.h) is refused with one line on standard error,
// exit code 1, before anything is done. The files are reached through `files`.
#pragma once

#include <filesystem>

#include "platform/file_system.h"

namespace telmo {

// Prints one line for each folder where something was found; exit code 0, or 1 after one line
// on standard error when a folder is busy or a file cannot be renamed or removed.
int RunRecover(const std::filesystem::path& archive_dir, platform::FileSystem& files);

// Undoes the last run of the archive (the latest commit among its output folders): exit code 0
// with one line naming the folder; 1 with one line on standard error when there is nothing to
// undo or a file the run wrote has changed since (then nothing is changed).
int RunUndo(const std::filesystem::path& archive_dir, platform::FileSystem& files);

}  // namespace telmo
