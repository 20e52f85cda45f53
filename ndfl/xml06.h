// Mode IMPORTXML06: a 2006-layout XML 2-NDFL file into SPS, DOX, MSC, ESP and HOM.
#pragma once

#include "app/form.h"

namespace telmo {

void ImportXml06(FormTxt2Dbf& form);

}  // namespace telmo
