// The person of one record of the later personified layouts (ERSV, PSV, the fund's electronic
// documents), as values found already, and its move into the person table by the rules of the
// SZV-4 records: the join by full name, the defaults of a new person, the names upper-cased and
// cut, the address completion, the added-records count.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/put_element.h"
#include "tables/dbf/table.h"
#include "tables/output_tables.h"

namespace telmo {

// What a record carries (1251); nullopt: the layout or the record does not carry it, and the
// field keeps what it holds (a new person's default).
struct PersonValues {
  FullNameValues names;                   // surname, name, patronymic
  std::optional<std::string_view> snils;  // either form; NOM_PF gets "NNN-NNN-NNN NN"
  std::optional<std::string_view> inn;
  std::optional<std::string_view> birth;  // day.month.year
  std::optional<std::string_view> sex;    // "1" a man, "2" a woman
  std::optional<std::string_view> document_code;
  std::optional<std::string_view> document_number;
  std::optional<std::string_view> citizenship;
};

// Stores `values` into `person` (a person table with the full-name index as its order): a person
// found by SeekFullName is updated and keeps its UNIC, handed back in `unic`; otherwise a new
// record with the defaults and UNIC `unic` is begun. Adds 1 to `added_count` when the record's
// third field is not empty; posts.
void PutPersonValues(const PersonValues& values, std::string& unic, dbf::Table& person,
                     int64_t& added_count);

// The fields of a pension person record that PutPersonValues and PutInsuredPerson write.
struct PensionPersonFields {
  std::array<dbf::FieldKey, 3> names{dbf::FieldKey(kSurnameField.name),
                                     dbf::FieldKey(kNameField.name),
                                     dbf::FieldKey(kPatronField.name)};
  dbf::FieldKey sex{"MAN"};
  dbf::FieldKey birth{"DAT_BORN", /*optional=*/true};  // a date, which a table may lack
  dbf::FieldKey snils{"NOM_PF"};
  dbf::FieldKey postal_index{"FACE_PI"};
  dbf::FieldKey inn{"INN"};
  dbf::FieldKey document_code{"KOD_DOC"};
  dbf::FieldKey document_number{"PASP"};
  dbf::FieldKey citizenship{"GRAJD"};
  dbf::FieldKey region{"KOD_REGION"};
};
const PensionPersonFields& PensionPerson();
// The fields PutPersonValues writes, with those of a new person and of the address completion,
// for binding when the person table opens (TableComponent::BindOnOpen).
std::vector<dbf::FieldKey> PersonValuesFields();

// An insurance number in the usual form "NNN-NNN-NNN NN" when `snils` holds its 11 digits in
// either written form ("NNN-NNN-NNN NN", "NNN-NNN-NNN-NN"); otherwise `snils` as it stands.
std::string UsualSnils(std::string_view snils);

// "DD.MM.YYYY" of a date written "YYYY-MM-DD" (anything after the 10th character, a time zone,
// is passed over); nullopt when `date` is not so written.
std::optional<std::string> DmyOfIsoDate(std::string_view date);

// `value` with its entities decoded ("&quot;" ...); `scratch` holds the result when it differs.
std::string_view DecodedValue(std::string_view value, std::string& scratch);

}  // namespace telmo
