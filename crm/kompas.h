// Modes KOMPAS2QUICKSALES (a directory export into "CRM.txt") and SKYNET2QUICKSALES (nothing).
#pragma once

#include "run/run.h"

namespace telmo {

void Kompas2QuickSales(Run& run);
void SkyNet2QuickSales(Run& run);

}  // namespace telmo
