// Mode IMPORTXML: an XML 2-NDFL file into the person, income and transferred-tax tables of the
// year.
#pragma once

#include <string_view>

#include "run/run.h"

namespace telmo {

// The element of one statement (UTF-8): the file is cut into "<ИнфЧаст>" ... "</ИнфЧаст>".
inline constexpr std::string_view kXmlStatementElement = "ИнфЧаст";

void ImportXml(Run& run);

}  // namespace telmo
