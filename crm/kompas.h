// Modes KOMPAS2QUICKSALES (a directory export into "CRM.txt") and SKYNET2QUICKSALES (nothing).
#pragma once

#include <string_view>

#include "run/run.h"

namespace telmo {

// The line of ten underscores that begins the export and each company in it (a line that begins
// with it counts).
inline constexpr std::string_view kKompasSeparator = "__________";

void Kompas2QuickSales(Run& run);
void SkyNet2QuickSales(Run& run);

}  // namespace telmo
