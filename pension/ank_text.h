// Mode ANK2DBF: a comma-separated questionnaire file (code page 866) into the person table.
#pragma once

#include "run/run.h"

namespace telmo {

void Ank2Dbf(Run& run);

}  // namespace telmo
