// Placeholder until the converter lands.
#include "pension/ank_text.h"

#include "text/error.h"

namespace telmo {

void Ank2Dbf(FormTxt2Dbf&) { throw Error("ANK2DBF is not available yet"); }

}  // namespace telmo
