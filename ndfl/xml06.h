// Mode IMPORTXML06: a 2006-layout XML 2-NDFL file into SPS, DOX, MSC, ESP and HOM.
//
// The file is read as lines and cut into statements "<Справка>" ... "</Справка>" (RecordGatherer).
// For every statement the income-source file "IstDoh.ini" in the post-box folder is rewritten
// with the statement's income source, a UNIC value is drawn, and the five mappers of
// ndfl/xml06_mappers.h write the person, income, monthly-totals, statement-number and notice
// records.
#pragma once

#include <string_view>

#include "run/run.h"
#include "run/settings.h"
#include "text/xml_element.h"

namespace telmo {

void ImportXml06(Run& run);

// Erases section "Firma" of `file`, then writes the keys "ГодДох", "ИФНСНА", "ИННЮЛ", "КПП",
// "НаимОрг", "ОКАТО", "Телефон", "ИННФЛ", "Фамилия", "Имя", "Отчество" from the elements of the
// same names in `income_source_part`, each through PutIniElement without upper-casing.
void WriteIncomeSource(IniFile& file, const TextPart& income_source_part);

// Writes the value of element `tag` of `text` (upper-cased when `upper`) as `key` of `section`.
// An absent or empty element writes nothing. A CR or LF inside the value is written as a blank,
// so a value can never add keys or sections to the file.
void PutIniElement(IniFile& file, const TextPart& text, std::string_view tag,
                   std::string_view section, std::string_view key, bool upper);

}  // namespace telmo
