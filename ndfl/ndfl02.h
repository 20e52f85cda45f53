// Mode IMPORTNDFL02: a text 2-NDFL file (code page 866) into the person table of the year.
#pragma once

#include <string_view>

#include "run/run.h"

namespace telmo {

// The line that opens each statement of the file, and ends the header before the first one (the
// same in code pages 866 and 1251).
inline constexpr std::string_view kNdfl02StatementLine = "@@@";

void ImportNdfl02(Run& run);

}  // namespace telmo
