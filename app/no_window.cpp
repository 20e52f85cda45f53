// Window mode of a build without a window toolkit: one line on standard error, exit code 1.
#include <iostream>

#include "app/window_mode.h"

namespace telmo {

int RunWindowMode(const std::string&, const ImportMode&, const std::filesystem::path&,
                  platform::FileSystem&) {
  std::cerr << "telmo-import: this build has no window; give --input FILE for a batch run"
            << std::endl;
  return 1;
}

}  // namespace telmo
