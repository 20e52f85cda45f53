// Modes KOMPAS2QUICKSALES (a directory export into "CRM.txt") and SKYNET2QUICKSALES (nothing).
#pragma once

#include "app/form.h"

namespace telmo {

void Kompas2QuickSales(FormTxt2Dbf& form);
void SkyNet2QuickSales(FormTxt2Dbf& form);

}  // namespace telmo
