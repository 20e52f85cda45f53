// Modes ANKXML2DBF and SZVXML2DBF: pension-fund XML records into the person table.
#pragma once

#include "app/form.h"

namespace telmo {

void AnkXml2Dbf(FormTxt2Dbf& form);
void SzvXml2Dbf(FormTxt2Dbf& form);

}  // namespace telmo
