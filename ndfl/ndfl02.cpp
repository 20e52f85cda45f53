// Placeholder until the converter lands.
#include "ndfl/ndfl02.h"

#include "text/error.h"

namespace telmo {

void ImportNdfl02(FormTxt2Dbf&) { throw Error("IMPORTNDFL02 is not available yet"); }

}  // namespace telmo
