/*
 * Brings the values of one record into the forms the person table holds and writes them there.
 * UsualSnils, DmyOfIsoDate and DecodedValue work on text alone; of these PutPersonValues calls
 * only UsualSnils, so dates must reach it as day.month.year already. PensionPerson gives both the
 * list of fields to bind and the writing code the same keys.
 */
#include "pension/person_values.h"

#include "records/person_record.h"
#include "tables/output_tables.h"
#include "text/xml_tree.h"

namespace telmo {
namespace {

// std::isdigit would be undefined for negative char values, which 1251 letters can have.
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::string UsualSnils(std::string_view snils) {
  // "NNN-NNN-NNN" followed by a blank or a '-' and "NN".
  if (snils.size() != 14) return std::string(snils);
  for (size_t i = 0; i < snils.size(); ++i) {
    const bool separator = i == 3 || i == 7 || i == 11;
    // Positions 3 and 7 take only '-', position 11 also a blank: "123-456-789-01" becomes
    // "123-456-789 01", while "12345678901" fails the length test and comes back unchanged.
    if (separator ? snils[i] != '-' && !(i == 11 && snils[i] == ' ') : !IsDigit(snils[i])) {
      return std::string(snils);
    }
  }
  std::string usual(snils);
  usual[11] = ' ';
  return usual;
}

std::optional<std::string> DmyOfIsoDate(std::string_view date) {
  // The length is tested first, so the fixed positions below exist. "2023-04-05+03:00" gives
  // "05.04.2023"; the form is checked, not whether the calendar has such a day.
  if (date.size() < 10 || date[4] != '-' || date[7] != '-') return std::nullopt;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!IsDigit(date[i])) return std::nullopt;
  }
  return std::string(date.substr(8, 2)) + "." + std::string(date.substr(5, 2)) + "." +
         std::string(date.substr(0, 4));
}

std::string_view DecodedValue(std::string_view value, std::string& scratch) {
  if (value.find('&') == std::string_view::npos) return value;
  // `value` must not be a view into `scratch`, and the result is good only until `scratch`
  // changes.
  scratch.clear();
  for (size_t i = 0; i < value.size();) {
    if (value[i] == '&') {
      const size_t after = DecodeXmlEntity(value, i, scratch);
      // An unchanged position means that no entity was decoded, and the '&' is copied as it
      // stands: "A&amp;B & C" gives "A&B & C".
      if (after != i) {
        i = after;
        continue;
      }
    }
    scratch += value[i++];
  }
  return scratch;
}

const PensionPersonFields& PensionPerson() {
  static const PensionPersonFields kFields;
  return kFields;
}

std::vector<dbf::FieldKey> PersonValuesFields() {
  const PensionPersonFields& f = PensionPerson();
  std::vector<dbf::FieldKey> keys = NewPersonFields(PersonDefaults::kPensionFund);
  const std::vector<dbf::FieldKey> address = AddressFields();
  // A field newly written by PutPersonValues has to be added to this list as well.
  keys.insert(keys.end(), address.begin(), address.end());
  keys.insert(keys.end(), f.names.begin(), f.names.end());
  keys.insert(keys.end(), {f.sex, f.birth, f.snils, f.postal_index, f.inn, f.document_code,
                           f.document_number, f.citizenship, f.region});
  return keys;
}

void PutPersonValues(const PersonValues& values, std::string& unic, dbf::Table& person,
                     int64_t& added_count) {
  const PensionPersonFields& f = PensionPerson();
  if (SeekFullName(person, values.names)) {
    person.Edit();
    // The caller's drawn UNIC gives way to the one the person already has.
    unic = PersonUnic(person);
  } else {
    AppendNewPerson(person, unic, PersonDefaults::kPensionFund);
  }
  for (size_t part = 0; part < f.names.size(); ++part) {
    // names, f.names and kFullNameKeyParts are matched by index, so all three must keep the order
    // surname, name, patronymic.
    PutValue(person, values.names[part], f.names[part], kFullNameKeyParts[part].field.stored_width,
             true);
  }
  PutValue(person, values.sex, f.sex, kLogicalUnless2, false);
  PutValue(person, values.birth, f.birth, kDateDmy, false);
  // UsualSnils needs a value, so an absent number is passed over here; the other optional values
  // go to PutValue as they are.
  if (values.snils) {
    const std::string snils = UsualSnils(*values.snils);
    PutValue(person, snils, f.snils, 14, true);
  }
  PutValue(person, values.inn, f.inn, 12, false);
  PutValue(person, values.document_code, f.document_code, 2, false);
  PutValue(person, values.document_number, f.document_number, 24, false);
  PutValue(person, values.citizenship, f.citizenship, 3, false);
  CompleteAddress(person);
  // Updated persons count too: one person met in two records can add 2.
  if (ThirdFieldCounts(person)) ++added_count;
  person.Edit();
  person.Post();
}

}  // namespace telmo
