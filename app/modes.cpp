#include "app/modes.h"

#include <utility>

#include "crm/kompas.h"
#include "ndfl/ndfl02.h"
#include "ndfl/xml06.h"
#include "ndfl/xml_statements.h"
#include "pension/ank_text.h"
#include "pension/pension_xml.h"
#include "text/codepage.h"

namespace telmo {

namespace {

// The markers of a mode that has one: `text` of `kind` (`line` and `column` for kLineAt only).
std::vector<DetectMarker> Marker(MarkerKind kind, std::string text, size_t line = 0,
                                 size_t column = 0) {
  return {{kind, std::move(text), line, column}};
}

}  // namespace

std::span<const ImportMode> ImportModes() {
  // Each entry: word, converter, output section, dialog filter, detect markers. The markers are
  // those each converter looks for: the "@@@" line that opens a text statement, the record kind
  // "АНКТ" in the fourth line of a questionnaire file (code page 866), the line of underscores
  // that opens a directory export, and the elements of the XML layouts (1251).
  static const ImportMode kModes[] = {
      {"IMPORTNDFL02", ImportNdfl02, OutputSection::kMain, Cp1251("*.txt|*.txt"),
       Marker(MarkerKind::kWholeLine, "@@@")},
      {"IMPORTXML", ImportXml, OutputSection::kMain, Cp1251("*.xml|*.xml"),
       Marker(MarkerKind::kXmlElement, Cp1251("<ИнфЧаст>"))},
      {"IMPORTXML06", ImportXml06, OutputSection::kImport,
       Cp1251("ДОХОД_2НДФЛ_*.xml|ДОХОД_2НДФЛ_*.xml"),
       Marker(MarkerKind::kXmlElement, Cp1251("<Справка>"))},
      {"ANK2DBF", Ank2Dbf, OutputSection::kMain, Cp1251("Файлы анкет|*00.0??"),
       Marker(MarkerKind::kLineAt, Oem866From1251(Cp1251("АНКТ")), 4, 9)},
      {"ANKXML2DBF", AnkXml2Dbf, OutputSection::kImport, Cp1251("Файлы анкет|PFR-700-*.xml"),
       Marker(MarkerKind::kXmlElement, Cp1251("<АНКЕТА_ЗЛ>"))},
      {"SZVXML2DBF", SzvXml2Dbf, OutputSection::kImport,
       Cp1251("Файлы индивидуальных сведений СЗВ-4|PFR-700-*.xml"),
       Marker(MarkerKind::kXmlElement, Cp1251("<ИС_СЗВ-4"))},
      {"KOMPAS2QUICKSALES", Kompas2QuickSales, OutputSection::kMain,
       Cp1251("Текстовые файлы|*.txt"), Marker(MarkerKind::kFirstLineStart, std::string(10, '_'))},
      {"SKYNET2QUICKSALES", SkyNet2QuickSales, OutputSection::kMain, "", {}},
  };
  return kModes;
}

const ImportMode* ModeFromWord(std::string_view word) {
  for (const ImportMode& mode : ImportModes()) {
    if (mode.word == word) return &mode;
  }
  return nullptr;
}

}  // namespace telmo
