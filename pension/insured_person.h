// The person mapper of the pension-fund XML modes (ANKXML2DBF, SZVXML2DBF) and the two builders
// that flatten nested elements of a record for PutElement.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/put_element.h"
#include "tables/dbf/table.h"
#include "text/xml_element.h"

namespace telmo {

// How the values of a record are read: as SZV-4 and the questionnaires always were, exactly as
// written; or as in the packs of 2010 to 2016, with their entities decoded ("&quot;" ...) and the
// insurance number in the usual form "NNN-NNN-NNN NN" (UsualSnils).
enum class RecordValues { kAsWritten, kPack2010 };

// The names of `record` (FindNames) as `values` reads them; `scratch` holds the decoded ones.
FullNameValues InsuredPersonNames(const TextPart& record, RecordValues values,
                                  std::array<std::string, 3>& scratch);

// Stores the person of one record text into `person` (a person table with the full-name index
// "SURNAME+NAME+PATRON" as its order). A person found by SeekFullName is updated, keeping its UNIC,
// which is handed back in `unic`; otherwise a new record with the defaults and UNIC `unic` is
// begun. Moves names, sex, date of birth, insurance number, postal index, the Russian passport and
// the Russian address; completes the address (CompleteAddress); adds 1 to `added_count` when the
// record's third field is not empty; posts. The values are read as `values` tells.
void PutInsuredPerson(const TextPart& record, std::string& unic, dbf::Table& person,
                      int64_t& added_count, RecordValues values = RecordValues::kAsWritten);

// The fields PutInsuredPerson writes, for binding when the person table opens
// (TableComponent::BindOnOpen).
std::vector<dbf::FieldKey> InsuredPersonFields();

// "<tag>" + value + "</tag>" where the value joins the parts of element `tag` in `text`: the
// value of "ГеографическоеНазвание" followed by a blank and that of "Сокращение" (only with a
// name), then the value of "Номер". An absent or empty element gives "<tag></tag>".
std::string AddressPartElement(const TextPart& text, std::string_view tag);

// "<tag>" + series and number + "</tag>" when element `tag` is present with a value in `text`:
// the values of "СерияРимскиеЦифры", " " + "СерияРусскиеБуквы" and " " + "НомерУдостоверяющего",
// each when present, all searched in the whole text. Otherwise "<tag></tag>".
std::string DocumentElement(const TextPart& text, std::string_view tag);

}  // namespace telmo
