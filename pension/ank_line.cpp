#include "pension/ank_line.h"

#include <string>

#include "tables/output_tables.h"
#include "text/codepage.h"
#include "text/values.h"

namespace telmo {
namespace {

// Address in Russia: fields 26 to 34.
void PutRussianAddress(LineItems& f, const QuestionnaireFields& bound, dbf::Table& person,
                       ReferenceLookups& lookups) {
  static const std::string kSverdlovsk = Cp1251("СВЕРДЛОВСКАЯ ОБЛ");
  // A region alone stands for district and settlement; a town alone for both as well.
  if (f[28].empty() && f[29].empty() && f[30].empty()) {
    f[30] = f[27];
    f[28] = f[27];
  }
  if (f[30].empty()) f[30] = f[29];
  if (f[28].empty()) f[28] = f[29];
  person.SetText(bound.postal_index, f[26]);
  if (f[27] == kSverdlovsk) {
    person.SetInteger("KOD_REGION", 66);
  } else if (const int region = lookups.RegionCode(f[27]); region != 0) {
    person.SetInteger("KOD_REGION", region);
  } else {
    person.SetText("KOD_REGION", "  ");
  }
  person.SetText(bound.district, f[28]);
  person.SetText(bound.town, f[29]);
  person.SetText(bound.settlement, f[30]);
  person.SetText(bound.street, f[31]);
  person.SetText(bound.house, f[32]);
  person.SetText(bound.building, f[33]);
  person.SetText(bound.flat, f[34]);
}

// Address abroad: fields 26 to 30.
void PutForeignAddress(const LineItems& f, const QuestionnaireFields& bound, dbf::Table& person) {
  person.SetText(bound.settlement, f[26]);
  person.SetText(bound.street, f[27]);
  person.SetText(bound.house, f[28]);
  person.SetText(bound.building, f[29]);
  person.SetText(bound.flat, f[30]);
}

}  // namespace

QuestionnaireFields::QuestionnaireFields(const dbf::Table& person)
    : surname(person.FieldIndex(kSurnameField.name)),
      name(person.FieldIndex(kNameField.name)),
      patron(person.FieldIndex(kPatronField.name)),
      document_kind(person.FieldIndex("KOD_DOC")),
      passport(person.FieldIndex("PASP")),
      state(person.FieldIndex("KOD_STATE")),
      postal_index(person.FieldIndex("FACE_PI")),
      district(person.FieldIndex("DISTRICT")),
      town(person.FieldIndex("TOWN")),
      settlement(person.FieldIndex("PUNKT")),
      street(person.FieldIndex("STREET")),
      house(person.FieldIndex("HOUSE")),
      building(person.FieldIndex("KOR")),
      flat(person.FieldIndex("FLAT")) {}

void PutQuestionnaire(LineItems& f, const QuestionnaireFields& bound, dbf::Table& person,
                      ReferenceLookups& lookups) {
  static const std::string kWoman = Cp1251("Ж");
  static const Date kUnknownBirth = *DateFromYmd(1901, 1, 1);
  person.Append();
  for (const char* logical : {"L_MAIN", "REZIDENT", "L_SVID", "SINGL_ROD", "L_OLD"}) {
    person.SetLogical(logical, false);
  }
  // The names as written, cut only by their fields' own widths.
  person.SetText(bound.surname, f[3]);
  person.SetText(bound.name, f[4]);
  person.SetText(bound.patron, f[5]);
  person.SetLogical("MAN", f[6] != kWoman);
  person.SetDate("DAT_BORN", ParseDate(f[8], '/').value_or(kUnknownBirth));
  person.SetText(bound.document_kind, lookups.DocumentKindCode(f[18]));
  person.SetText(bound.passport, f[20] + " " + f[21] + " " + f[22]);
  const bool in_russia = f[25].empty();
  person.SetText(bound.state, in_russia ? std::string_view("643") : std::string_view(f[25]));
  if (in_russia) {
    PutRussianAddress(f, bound, person, lookups);
  } else {
    PutForeignAddress(f, bound, person);
  }
}

}  // namespace telmo
