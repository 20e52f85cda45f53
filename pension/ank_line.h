// One line of a questionnaire file (mode ANK2DBF) as a person record.
//
// The line is split into numbered fields (SplitCommaLine). Fields 3, 4, 5 are the names, 6 the
// sex ("Ж" for a woman), 8 the date of birth as day/month/year, 18 the document kind by name,
// 20 to 22 the document's series and number, 25 the country code of the address (empty for an
// address in Russia) and 26 to 34 the address: in Russia postal index, region by name, district,
// town, settlement, street, house, building, flat; abroad settlement, street, house, building,
// flat.
#pragma once

#include <vector>

#include "pension/reference_lookups.h"
#include "tables/dbf/table.h"
#include "text/text_utils.h"

namespace telmo {

// Begins a new record in `person` (posting the record in progress) and fills it from `fields`.
// The Russian address rules fill empty fields 28 to 30 in `fields` itself. Throws Error when the
// table rejects a value; the fields set before stay set.
void PutQuestionnaire(LineItems& fields, dbf::Table& person, ReferenceLookups& lookups);

// The fields PutQuestionnaire writes, for binding when the person table opens
// (TableComponent::BindOnOpen).
std::vector<dbf::FieldKey> QuestionnaireFields();

}  // namespace telmo
