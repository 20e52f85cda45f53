// Modes ANKXML2DBF and SZVXML2DBF: pension-fund XML records into the person table.
#pragma once

#include "run/run.h"

namespace telmo {

void AnkXml2Dbf(Run& run);
void SzvXml2Dbf(Run& run);

}  // namespace telmo
