// Window mode: the run shown in the progress window, with the file dialog and message boxes.
// Each window front-end defines RunWindowMode; a build without one (TELMO_QT off) has
// app/no_window.cpp, which only says so.
#pragma once

#include <filesystem>

#include "app/import_run.h"

namespace telmo {

// One run in window mode: start-up for `archive_dir`, then the mode. Returns the exit code: 0, or
// 1 after an error box with the error that ended the run (or the line saying that this build has
// no window).
int RunWindowMode(int& argc, char** argv, ImportMode mode,
                  const std::filesystem::path& archive_dir);

}  // namespace telmo
