// What the converters share about a person record: the defaults of a new person, the address
// completion and the added-records test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/put_element.h"
#include "run/run_account.h"
#include "tables/dbf/table.h"
#include "tables/workspace.h"

namespace telmo {

// The layouts whose new person records start from defaults, and where their defaults differ.
enum class PersonDefaults {
  kIncomeStatement2006,  // also the income-tax and benefit fields; no region
  kPensionFund,          // region "66"
};

// Begins a new record in `person` (Table::Append) with the defaults of a new person: empty texts,
// DAT_BORN day 0, FACE_PI 0, L_MAIN, REZIDENT, MAN, AUTOVICH true, SINGL_ROD and INVAL false,
// KAT_PF "НР", GRAJD "643", the sick-leave and unpaid-leave counts 0, UNIC `unic`, plus the
// fields of the layout. KOD_STATE starts as the empty text, so the address completion gives a
// person without a country "643".
void AppendNewPerson(dbf::Table& person, std::string_view unic, PersonDefaults layout);

// The UNIC value of the current person record, which a person found again keeps.
std::string PersonUnic(const dbf::Table& person);

// The fields that AppendNewPerson of `layout` and PersonUnic write or read, for binding when
// a person table opens (TableComponent::BindOnOpen).
std::vector<dbf::FieldKey> NewPersonFields(PersonDefaults layout);
// The same for CompleteAddress.
std::vector<dbf::FieldKey> AddressFields();

// The address completion of the person records, on the values as they read back as text:
// region 77/78 without a town gets "МОСКВА Г"/"САНКТ-ПЕТЕРБУРГ Г"; an empty district and an empty
// settlement take the town; an empty country code becomes "643".
void CompleteAddress(dbf::Table& person);

// True when the table has no current record or its third field does not read as the empty text:
// the added-records counter test of the converters.
bool ThirdFieldCounts(const dbf::Table& table);

// The key of a person (PersonKey) whose names are `names` as a person table stores them: through
// code page 866 and back, so that a name with a character 866 lacks keys as its record does.
uint64_t StoredPersonKey(const FullNameValues& names);

// Once the run's tables are written, tells `account` the people of the person table `table_1251`
// (RunAccount::SettlePeople): its records, none when `any_written` is false (the one there is the
// blank record of a table left empty), and, for the persons the run left out, whether the table
// holds a record of their names all the same.
void ReadBackPeople(Workspace& workspace, RunAccount& account, const std::string& table_1251,
                    bool any_written);

}  // namespace telmo
