// The fund's electronic documents that mode SZVXML2DBF reads ("<ЭДПФР>", from 2026 "<ЭДСФР>";
// values in elements, read by local names): SZV-M, SZV-STAZH, SZV-ISKH, SZV-KORR, SZV-TD and
// EFS-1, one record per "<ЗЛ>" of the form. The "<ЗЛ>" of EFS-1's additional-contribution
// registers ("<ДСВ>") are not records.
#pragma once

#include "pension/person_input.h"
#include "run/run.h"

namespace telmo {

// REQUIRES: `input` has read the head of a file of its layout.
void ConvertFundForms(Run& run, PersonInput& input);

}  // namespace telmo
