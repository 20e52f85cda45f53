// The tax service's personified layouts that mode SZVXML2DBF reads, values in attributes: the
// insurance contributions calculation (ERSV, KND 1151111, formats 5.01 to 5.08), one record per
// "<ПерсСвСтрахЛиц>" of its section 3, and the monthly personal-data file (PSV, KND 1151162), one
// per "<ПерсСвФЛ>". A record marked "ПрАннулир" = "1" annuls the person's data: it is left out.
#pragma once

#include "pension/person_input.h"
#include "run/run.h"

namespace telmo {

// REQUIRES: `input` has read the head of a file of its layout.
void ConvertErsv(Run& run, PersonInput& input);
void ConvertPsv(Run& run, PersonInput& input);

}  // namespace telmo
