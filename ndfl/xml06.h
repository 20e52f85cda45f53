// Mode IMPORTXML06: a 2006-layout XML 2-NDFL file into SPS, DOX, MSC, ESP and HOM.
//
// The file is read as lines and cut into statements "<Справка>" ... "</Справка>" (RecordGatherer).
// For every statement the income-source file "IstDoh.ini" in the post-box folder is rewritten
// with the statement's income source, a UNIC value is drawn, and the five mappers of
// ndfl/xml06_mappers.h write the person, income, monthly-totals, statement-number and notice
// records.
#pragma once

#include <array>
#include <string_view>

#include "run/run.h"
#include "run/settings.h"
#include "text/xml_element.h"

namespace telmo {

// What tells the layouts of a file apart (UTF-8). The 2006 layout: its statements' element. The
// later layouts: the form's code, attribute "КНД" of the "<Документ" element; the 2-NDFL form
// (5.01 to 5.05, and 5.06), the 6-NDFL report with its appendix 1 of statements, and the 6-NDFL
// report of 2016 to 2020, which holds totals only and is refused. The versions of the 2-NDFL form,
// attribute "ВерсФорм" of "<Файл", that this mode reads.
inline constexpr std::string_view k2006StatementElement = "Справка";
inline constexpr std::string_view kXml06DocumentElement = "Документ";
inline constexpr std::string_view kFormCodeAttribute = "КНД";
inline constexpr std::string_view kNdfl2FormCode = "1151078";
inline constexpr std::string_view kNdfl6StatementsFormCode = "1151100";
inline constexpr std::string_view kNdfl6TotalsFormCode = "1151099";
inline constexpr std::string_view kXml06FileElement = "Файл";
inline constexpr std::string_view kFormVersionAttribute = "ВерсФорм";
inline constexpr std::array<std::string_view, 6> kNdfl2FormVersions = {"5.01", "5.02", "5.03",
                                                                       "5.04", "5.05", "5.06"};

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
