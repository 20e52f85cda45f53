// Mode ANK2DBF: a comma-separated questionnaire file (code page 866) into the person table.
#pragma once

#include "app/form.h"

namespace telmo {

void Ank2Dbf(FormTxt2Dbf& form);

}  // namespace telmo
