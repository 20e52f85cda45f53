// Mode ANK2DBF: a comma-separated questionnaire file (code page 866) into the person table.
#pragma once

#include <cstddef>
#include <string_view>

#include "run/run.h"

namespace telmo {

// The record kind of a questionnaire file (UTF-8; the file holds it in code page 866), which
// stands in its fourth line from the ninth character on; the kind of each questionnaire line too.
inline constexpr std::string_view kQuestionnaireKind = "АНКТ";
inline constexpr size_t kQuestionnaireKindLine = 4;
inline constexpr size_t kQuestionnaireKindColumn = 9;

void Ank2Dbf(Run& run);

}  // namespace telmo
