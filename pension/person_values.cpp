#include "pension/person_values.h"

#include "records/person_record.h"
#include "tables/output_tables.h"
#include "text/xml_tree.h"

namespace telmo {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::string UsualSnils(std::string_view snils) {
  // "NNN-NNN-NNN" followed by a blank or a '-' and "NN".
  if (snils.size() != 14) return std::string(snils);
  for (size_t i = 0; i < snils.size(); ++i) {
    const bool separator = i == 3 || i == 7 || i == 11;
    if (separator ? snils[i] != '-' && !(i == 11 && snils[i] == ' ') : !IsDigit(snils[i])) {
      return std::string(snils);
    }
  }
  std::string usual(snils);
  usual[11] = ' ';
  return usual;
}

std::optional<std::string> DmyOfIsoDate(std::string_view date) {
  if (date.size() < 10 || date[4] != '-' || date[7] != '-') return std::nullopt;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!IsDigit(date[i])) return std::nullopt;
  }
  return std::string(date.substr(8, 2)) + "." + std::string(date.substr(5, 2)) + "." +
         std::string(date.substr(0, 4));
}

std::string_view DecodedValue(std::string_view value, std::string& scratch) {
  if (value.find('&') == std::string_view::npos) return value;
  scratch.clear();
  for (size_t i = 0; i < value.size();) {
    if (value[i] == '&') {
      const size_t after = DecodeXmlEntity(value, i, scratch);
      if (after != i) {
        i = after;
        continue;
      }
    }
    scratch += value[i++];
  }
  return scratch;
}

void PutPersonValues(const PersonValues& values, std::string& unic, dbf::Table& person,
                     int64_t& added_count) {
  if (SeekFullName(person, values.names)) {
    person.Edit();
    unic = person.GetText("UNIC");
  } else {
    person.Append();
    SetNewPersonDefaults(person, unic, PersonDefaults::kPensionFund);
  }
  PutValue(person, values.names[0], kSurnameField.name, kSurnameField.stored_width, true);
  PutValue(person, values.names[1], kNameField.name, kNameField.stored_width, true);
  PutValue(person, values.names[2], kPatronField.name, kPatronField.stored_width, true);
  PutValue(person, values.sex, "MAN", kLogicalUnless2, false);
  PutValue(person, values.birth, "DAT_BORN", kDateDmy, false);
  if (values.snils) {
    const std::string snils = UsualSnils(*values.snils);
    PutValue(person, snils, "NOM_PF", 14, true);
  }
  PutValue(person, values.inn, "INN", 12, false);
  PutValue(person, values.document_code, "KOD_DOC", 2, false);
  PutValue(person, values.document_number, "PASP", 24, false);
  PutValue(person, values.citizenship, "GRAJD", 3, false);
  CompleteAddress(person);
  if (ThirdFieldCounts(person)) ++added_count;
  person.Edit();
  person.Post();
}

}  // namespace telmo
