// The year code in the names of the year-coded output tables ("zspi" + year code + month).
#pragma once

#include <string>

#include "run/settings.h"

namespace telmo {

// Characters 3 and 4 of (otchgod + 1998), e.g. "03" for 5.
std::string YearCode(long long otchgod);

// The year code from "main"/"OtchGod" of `settings` (default 5).
std::string TablesYearCode(const IniFile& settings);

}  // namespace telmo
