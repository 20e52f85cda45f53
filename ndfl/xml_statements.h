// Mode IMPORTXML: an XML 2-NDFL file into the person, income and transferred-tax tables of the
// year.
#pragma once

#include "app/form.h"

namespace telmo {

void ImportXml(FormTxt2Dbf& form);

}  // namespace telmo
