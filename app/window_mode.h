// Window mode: the run shown in the progress window, with the file dialog and message boxes.
// Each window front-end defines RunWindowMode, and the program links exactly one: the Win32
// window (app/win32/), the loader of the Qt window module (app/window_loader.cpp, which runs the
// Qt window of app/qt/ inside the module), or, in a build without a window toolkit (TELMO_QT
// off), app/no_window.cpp, which only says so.
#pragma once

#include <filesystem>
#include <string>

#include "app/import_run.h"
#include "platform/file_system.h"

namespace telmo {

// One run in window mode: start-up for `archive_dir`, then the mode. Returns the exit code: 0, or
// 1 after an error box with the error that ended the run (or the line saying that this program
// has no window). `program` is the program's path (UTF-8); no other word of the command line
// reaches the window toolkit, so none is read as one of its options. The run's files are
// reached through `files`; the Qt window module, a program of its own, reaches the operating
// system's.
int RunWindowMode(const std::string& program, const ImportMode& mode,
                  const std::filesystem::path& archive_dir, platform::FileSystem& files);

}  // namespace telmo
