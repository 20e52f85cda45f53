// Mode IMPORTXML: an XML 2-NDFL file into the person, income and transferred-tax tables of the
// year.
#pragma once

#include "run/run.h"

namespace telmo {

void ImportXml(Run& run);

}  // namespace telmo
