// Mode IMPORTNDFL02: a text 2-NDFL file (code page 866) into the person table of the year.
#pragma once

#include "app/form.h"

namespace telmo {

void ImportNdfl02(FormTxt2Dbf& form);

}  // namespace telmo
