// Placeholder until the converter lands.
#include "ndfl/xml06.h"

#include "text/error.h"

namespace telmo {

void ImportXml06(FormTxt2Dbf&) { throw Error("IMPORTXML06 is not available yet"); }

}  // namespace telmo
