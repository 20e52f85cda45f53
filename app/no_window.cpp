// Window mode of a build without a window toolkit: one line on standard error, exit code 1.
#include <iostream>

#include "app/window_mode.h"

namespace telmo {

int RunWindowMode(const std::string&, const ImportMode&, const std::filesystem::path&,
                  platform::FileSystem&) {
  std::cerr << "telmo-import: в этой сборке нет окна; для загрузки без окна укажите --input ФАЙЛ"
            << std::endl;
  return 1;
}

}  // namespace telmo
