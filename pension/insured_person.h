// The person mapper of the pension-fund XML modes (ANKXML2DBF, SZVXML2DBF) and the two builders
// that flatten nested elements of a record for PutElement.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tables/dbf/table.h"
#include "text/xml_element.h"

namespace telmo {

// Stores the person of one record text into `person` (a person table with the full-name index
// "SURNAME+NAME+PATRON" as its order). A person found by SeekFullName is updated, keeping its UNIC,
// which is handed back in `unic`; otherwise a new record with the defaults and UNIC `unic` is
// begun. Moves names, sex, date of birth, insurance number, postal index, the Russian passport and
// the Russian address; completes the address (CompleteAddress); adds 1 to `added_count` when the
// record's third field is not empty; posts. `usual_snils`: the insurance number is stored in the
// usual form "NNN-NNN-NNN NN" (UsualSnils), else as written.
void PutInsuredPerson(const TextPart& record, std::string& unic, dbf::Table& person,
                      int64_t& added_count, bool usual_snils = false);

// "<tag>" + value + "</tag>" where the value joins the parts of element `tag` in `text`: the
// value of "ГеографическоеНазвание" followed by a blank and that of "Сокращение" (only with a
// name), then the value of "Номер". An absent or empty element gives "<tag></tag>".
std::string AddressPartElement(const TextPart& text, std::string_view tag);

// "<tag>" + series and number + "</tag>" when element `tag` is present with a value in `text`:
// the values of "СерияРимскиеЦифры", " " + "СерияРусскиеБуквы" and " " + "НомерУдостоверяющего",
// each when present, all searched in the whole text. Otherwise "<tag></tag>".
std::string DocumentElement(const TextPart& text, std::string_view tag);

}  // namespace telmo
