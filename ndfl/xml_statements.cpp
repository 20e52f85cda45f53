// Placeholder until the converter lands.
#include "ndfl/xml_statements.h"

#include "text/error.h"

namespace telmo {

void ImportXml(FormTxt2Dbf&) { throw Error("IMPORTXML is not available yet"); }

}  // namespace telmo
