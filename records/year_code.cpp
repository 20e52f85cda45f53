/*
 * Adds 1998 to the setting and keeps digits three and four: 12 gives 2010, then "10".
 */
#include "records/year_code.h"

namespace telmo {

std::string YearCode(long long otchgod) {
  const std::string year = std::to_string(otchgod + 1998);
  return year.size() > 2 ? year.substr(2, 2) : std::string();
}

std::string TablesYearCode(const IniFile& settings) {
  return YearCode(settings.ReadInteger("main", "OtchGod", 5));
}

}  // namespace telmo
