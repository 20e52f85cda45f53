// Modes ANKXML2DBF and SZVXML2DBF: pension-fund XML records into the person table.
#pragma once

#include <string_view>

#include "run/run.h"

namespace telmo {

// The text that opens each record (UTF-8): a questionnaire; an SZV-4 record, whose element names
// go on after it ("<ИС_СЗВ-4-1 ...>"). A record ends at the same text after "</".
inline constexpr std::string_view kAnkXmlRecordStart = "<АНКЕТА_ЗЛ>";
inline constexpr std::string_view kSzvRecordStart = "<ИС_СЗВ-4";

void AnkXml2Dbf(Run& run);
void SzvXml2Dbf(Run& run);

}  // namespace telmo
