// Mode IMPORTNDFL02: a text 2-NDFL file (code page 866) into the person table of the year.
#pragma once

#include "run/run.h"

namespace telmo {

void ImportNdfl02(Run& run);

}  // namespace telmo
