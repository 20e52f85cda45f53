// The entry of the Qt window module (app/window_module.h): window mode in the Qt window of
// app/qt/progress_window.h.
#include "app/window_module.h"

#include <iostream>

#include "app/modes.h"
#include "app/qt/progress_window.h"

extern "C" int telmo_window_mode(const char* program, const char* mode_word,
                                 const char* archive_dir) {
  const telmo::ImportMode* mode = telmo::ModeFromWord(mode_word);
  if (mode == nullptr) {
    std::cerr << "telmo-import: в модуле окна нет режима " << mode_word << std::endl;
    return 1;
  }
  return telmo::RunWindowMode(program, *mode, archive_dir, telmo::platform::SystemFileSystem());
}
