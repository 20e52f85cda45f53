// Window mode of the Linux program: loads the Qt window module beside the executable
// (app/window_module.h) and runs the mode in it. Only this path maps Qt's libraries.
#include <dlfcn.h>

#include <iostream>
#include <string>

#include "app/modes.h"
#include "app/window_mode.h"
#include "app/window_module.h"
#include "run/program.h"

namespace telmo {

int RunWindowMode(const std::string& program, const ImportMode& mode,
                  const std::filesystem::path& archive_dir, platform::FileSystem&) {
  const std::filesystem::path module = ExecutableFolder(program) / TELMO_WINDOW_MODULE_FILE;
  // The module stays loaded until the process ends: Qt cannot be unloaded once it has run, and
  // the process ends with the run.
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto* entry = handle == nullptr
                    ? nullptr
                    : reinterpret_cast<WindowModuleEntry*>(::dlsym(handle, kWindowModuleEntry));
  if (entry == nullptr) {
    const char* reason = ::dlerror();
    std::cerr << "telmo-import: нет окна: "
              << (reason != nullptr ? reason : module.string() + ": нет точки входа")
              << "; для загрузки без окна укажите --input ФАЙЛ" << std::endl;
    return 1;
  }
  return entry(program.c_str(), std::string(mode.word).c_str(), archive_dir.c_str());
}

}  // namespace telmo
