#include "pension/ank_line.h"

#include <array>
#include <string>
#include <vector>

#include "tables/output_tables.h"
#include "text/codepage.h"
#include "text/values.h"

namespace telmo {
namespace {

// The fields of a questionnaire's person record.
struct QuestionnaireKeys {
  std::array<dbf::FieldKey, 5> cleared{dbf::FieldKey("L_MAIN"), dbf::FieldKey("REZIDENT"),
                                       dbf::FieldKey("L_SVID"), dbf::FieldKey("SINGL_ROD"),
                                       dbf::FieldKey("L_OLD")};  // false in every record
  dbf::FieldKey surname{kSurnameField.name};
  dbf::FieldKey name{kNameField.name};
  dbf::FieldKey patron{kPatronField.name};
  dbf::FieldKey man{"MAN"};
  dbf::FieldKey birth{"DAT_BORN"};
  dbf::FieldKey document_code{"KOD_DOC"};
  dbf::FieldKey document{"PASP"};
  dbf::FieldKey country{"KOD_STATE"};
  dbf::FieldKey postal_index{"FACE_PI"};
  dbf::FieldKey region{"KOD_REGION"};
  dbf::FieldKey district{"DISTRICT"};
  dbf::FieldKey town{"TOWN"};
  dbf::FieldKey punkt{"PUNKT"};
  dbf::FieldKey street{"STREET"};
  dbf::FieldKey house{"HOUSE"};
  dbf::FieldKey building{"KOR"};
  dbf::FieldKey flat{"FLAT"};
};
const QuestionnaireKeys& Keys() {
  static const QuestionnaireKeys kKeys;
  return kKeys;
}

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
  const QuestionnaireKeys& k = Keys();
  person.SetText(k.postal_index, f[26]);
  if (f[27] == kSverdlovsk) {
    person.SetInteger(k.region, 66);
  } else if (const int region = lookups.RegionCode(f[27]); region != 0) {
    person.SetInteger(k.region, region);
  } else {
    person.SetText(k.region, "  ");
  }
  person.SetText(k.district, f[28]);
  person.SetText(k.town, f[29]);
  person.SetText(k.punkt, f[30]);
  person.SetText(k.street, f[31]);
  person.SetText(k.house, f[32]);
  person.SetText(k.building, f[33]);
  person.SetText(k.flat, f[34]);
}

// Address abroad: fields 26 to 30.
void PutForeignAddress(const LineItems& f, dbf::Table& person) {
  const QuestionnaireKeys& k = Keys();
  person.SetText(k.punkt, f[26]);
  person.SetText(k.street, f[27]);
  person.SetText(k.house, f[28]);
  person.SetText(k.building, f[29]);
  person.SetText(k.flat, f[30]);
}

}  // namespace

std::vector<dbf::FieldKey> QuestionnaireFields() {
  const QuestionnaireKeys& k = Keys();
  std::vector<dbf::FieldKey> keys(k.cleared.begin(), k.cleared.end());
  keys.insert(keys.end(), {k.surname, k.name, k.patron, k.man, k.birth, k.document_code, k.document,
                           k.country, k.postal_index, k.region, k.district, k.town, k.punkt,
                           k.street, k.house, k.building, k.flat});
  return keys;
}

void PutQuestionnaire(LineItems& f, dbf::Table& person, ReferenceLookups& lookups) {
  static const std::string kWoman = Cp1251("Ж");
  static const Date kUnknownBirth = *DateFromYmd(1901, 1, 1);
  const QuestionnaireKeys& k = Keys();
  person.Append();
  for (const dbf::FieldKey& logical : k.cleared) person.SetLogical(logical, false);
  // The names as written, cut only by their fields' own widths.
  person.SetText(k.surname, f[3]);
  person.SetText(k.name, f[4]);
  person.SetText(k.patron, f[5]);
  person.SetLogical(k.man, f[6] != kWoman);
  person.SetDate(k.birth, ParseDate(f[8], '/').value_or(kUnknownBirth));
  person.SetText(k.document_code, lookups.DocumentKindCode(f[18]));
  person.SetText(k.document, f[20] + " " + f[21] + " " + f[22]);
  const bool in_russia = f[25].empty();
  person.SetText(k.country, in_russia ? std::string("643") : f[25]);
  if (in_russia) {
    PutRussianAddress(f, person, lookups);
  } else {
    PutForeignAddress(f, person);
  }
}

}  // namespace telmo
