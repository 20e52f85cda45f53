// Placeholder until the converter lands.
#include "pension/pension_xml.h"

#include "text/error.h"

namespace telmo {

void AnkXml2Dbf(FormTxt2Dbf&) { throw Error("ANKXML2DBF is not available yet"); }
void SzvXml2Dbf(FormTxt2Dbf&) { throw Error("SZVXML2DBF is not available yet"); }

}  // namespace telmo
