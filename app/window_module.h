// The Qt window as a module of its own (Linux): telmo-import-window.so beside the executable,
// linked to Qt, which telmo-import loads in window mode only (app/window_loader.cpp), so that
// detect, batch runs and the other commands start without mapping Qt's libraries. Of the
// program's own names, the module exports one C function, its entry.
#pragma once

extern "C" {

// Runs window mode as RunWindowMode (app/window_mode.h) does, in the Qt window: `program` is the
// program's path (UTF-8), `mode_word` the mode's word ("IMPORTXML" ...; a word rather than a
// number, so that a module of another build can never run another mode), `archive_dir` the
// archive folder as the system spells its paths. Returns the exit code. An exception it lets
// through reaches the program's last catch (app/main.cpp): both share the one C++ runtime.
__attribute__((visibility("default"))) int telmo_window_mode(const char* program,
                                                             const char* mode_word,
                                                             const char* archive_dir);

}  // extern "C"

namespace telmo {

// The entry as the loader looks it up.
inline constexpr char kWindowModuleEntry[] = "telmo_window_mode";
using WindowModuleEntry = decltype(telmo_window_mode);

}  // namespace telmo
