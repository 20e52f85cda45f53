#include "app/modes.h"

#include <initializer_list>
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

// The markers of a mode that has one: `text` of `kind` (`line` and `column` for kLineAt only),
// which tells a file of `layout`.
std::vector<DetectMarker> Marker(MarkerKind kind, std::string_view layout, std::string text,
                                 size_t line = 0, size_t column = 0) {
  return {{kind, layout, std::move(text), line, column, {}}};
}

// The marker of an XML layout whose form is told by attributes: every one of `tests`.
DetectMarker Attributes(std::string_view layout, std::vector<AttributeTest> tests) {
  return {MarkerKind::kXmlAttributes, layout, "", 0, 0, std::move(tests)};
}

AttributeTest Attribute(std::string_view element, std::string_view attribute,
                        std::initializer_list<std::string_view> values) {
  AttributeTest test{Cp1251(element), Cp1251(attribute), {}};
  for (std::string_view value : values) test.values.push_back(Cp1251(value));
  return test;
}

// IMPORTXML06 reads the 2006 layout, told by its statements "<Справка>", and the layouts of 2011
// and later whose values are attributes, told by the form's code on "<Документ>": the 2-NDFL
// statements of versions 5.01 to 5.06 (KND 1151078) and the 6-NDFL report with its appendix 1
// of statements (KND 1151100).
std::vector<DetectMarker> Xml06Markers() {
  return {
      {MarkerKind::kXmlElement, "2-NDFL XML 2006 layout", Cp1251("<Справка>"), 0, 0, {}},
      Attributes("2-NDFL XML layout 5.0x (KND 1151078)",
                 {Attribute("Файл", "ВерсФорм", {"5.01", "5.02", "5.03", "5.04", "5.05", "5.06"}),
                  Attribute("Документ", "КНД", {"1151078"})}),
      Attributes("6-NDFL XML layout with its statements' appendix (KND 1151100)",
                 {Attribute("Документ", "КНД", {"1151100"})}),
  };
}

}  // namespace

std::span<const ImportMode> ImportModes() {
  // Each entry: word, converter, output section, dialog filter, detect markers, the code pages
  // of the input. The markers are those each converter looks for: the "@@@" line that opens a
  // text statement, the record kind "АНКТ" in the fourth line of a questionnaire file (code page
  // 866), the line of underscores that opens a directory export, and the elements and form codes
  // of the XML layouts (1251).
  static const ImportMode kModes[] = {
      {"IMPORTNDFL02", ImportNdfl02, OutputSection::kMain, Cp1251("*.txt|*.txt"),
       Marker(MarkerKind::kWholeLine, "2-NDFL text layout", "@@@")},
      {"IMPORTXML", ImportXml, OutputSection::kMain, Cp1251("*.xml|*.xml"),
       Marker(MarkerKind::kXmlElement, "2-NDFL XML layout", Cp1251("<ИнфЧаст>")),
       InputCodePage::kUtf8Or1251},
      {"IMPORTXML06", ImportXml06, OutputSection::kImport,
       Cp1251("Справки 2-НДФЛ|ДОХОД_2НДФЛ_*.xml;NO_NDFL2_*.xml;NO_NDFL6.2_*.xml"), Xml06Markers(),
       InputCodePage::kUtf8Or1251},
      {"ANK2DBF", Ank2Dbf, OutputSection::kMain, Cp1251("Файлы анкет|*00.0??"),
       Marker(MarkerKind::kLineAt, "pension-fund questionnaire text layout",
              Oem866From1251(Cp1251("АНКТ")), 4, 9)},
      {"ANKXML2DBF", AnkXml2Dbf, OutputSection::kImport, Cp1251("Файлы анкет|PFR-700-*.xml"),
       Marker(MarkerKind::kXmlElement, "pension-fund questionnaire XML layout",
              Cp1251("<АНКЕТА_ЗЛ>")),
       InputCodePage::kUtf8Or1251},
      {"SZVXML2DBF", SzvXml2Dbf, OutputSection::kImport,
       Cp1251("Файлы индивидуальных сведений СЗВ-4|PFR-700-*.xml"),
       Marker(MarkerKind::kXmlElement, "SZV-4 individual records XML layout", Cp1251("<ИС_СЗВ-4")),
       InputCodePage::kUtf8Or1251},
      {"KOMPAS2QUICKSALES", Kompas2QuickSales, OutputSection::kMain,
       Cp1251("Текстовые файлы|*.txt"),
       Marker(MarkerKind::kFirstLineStart, "Kompas directory export", std::string(10, '_'))},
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
