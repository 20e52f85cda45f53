#include "pension/ank_line.h"

#include <string>

#include "tables/output_tables.h"
#include "text/codepage.h"
#include "text/values.h"

namespace telmo {
namespace {

// Address in Russia: fields 26 to 34.
void PutRussianAddress(LineItems& f, dbf::Table& person, ReferenceLookups& lookups) {
  static const std::string kSverdlovsk = Cp1251("СВЕРДЛОВСКАЯ ОБЛ");
  // A region alone stands for district and settlement; a town alone for both as well.
  if (f[28].empty() && f[29].empty() && f[30].empty()) {
    f[30] = f[27];
    f[28] = f[27];
  }
  if (f[30].empty()) f[30] = f[29];
  if (f[28].empty()) f[28] = f[29];
  person.SetText("FACE_PI", f[26]);
  if (f[27] == kSverdlovsk) {
    person.SetInteger("KOD_REGION", 66);
  } else if (const int region = lookups.RegionCode(f[27]); region != 0) {
    person.SetInteger("KOD_REGION", region);
  } else {
    person.SetText("KOD_REGION", "  ");
  }
  person.SetText("DISTRICT", f[28]);
  person.SetText("TOWN", f[29]);
  person.SetText("PUNKT", f[30]);
  person.SetText("STREET", f[31]);
  person.SetText("HOUSE", f[32]);
  person.SetText("KOR", f[33]);
  person.SetText("FLAT", f[34]);
}

// Address abroad: fields 26 to 30.
void PutForeignAddress(const LineItems& f, dbf::Table& person) {
  person.SetText("PUNKT", f[26]);
  person.SetText("STREET", f[27]);
  person.SetText("HOUSE", f[28]);
  person.SetText("KOR", f[29]);
  person.SetText("FLAT", f[30]);
}

}  // namespace

void PutQuestionnaire(LineItems& f, dbf::Table& person, ReferenceLookups& lookups) {
  static const std::string kWoman = Cp1251("Ж");
  static const Date kUnknownBirth = *DateFromYmd(1901, 1, 1);
  person.Append();
  for (const char* logical : {"L_MAIN", "REZIDENT", "L_SVID", "SINGL_ROD", "L_OLD"}) {
    person.SetLogical(logical, false);
  }
  // The names as written, cut only by their fields' own widths.
  person.SetText(kSurnameField.name, f[3]);
  person.SetText(kNameField.name, f[4]);
  person.SetText(kPatronField.name, f[5]);
  person.SetLogical("MAN", f[6] != kWoman);
  person.SetDate("DAT_BORN", ParseDate(f[8], '/').value_or(kUnknownBirth));
  person.SetText("KOD_DOC", lookups.DocumentKindCode(f[18]));
  person.SetText("PASP", f[20] + " " + f[21] + " " + f[22]);
  const bool in_russia = f[25].empty();
  person.SetText("KOD_STATE", in_russia ? std::string("643") : f[25]);
  if (in_russia) {
    PutRussianAddress(f, person, lookups);
  } else {
    PutForeignAddress(f, person);
  }
}

}  // namespace telmo
