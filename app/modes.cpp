#include "app/modes.h"

#include <utility>

#include "crm/kompas.h"
#include "ndfl/ndfl02.h"
#include "ndfl/xml06.h"
#include "ndfl/xml_statements.h"
#include "pension/ank_text.h"
#include "pension/pension_xml.h"
#include "pension/person_input.h"
#include "text/codepage.h"
#include "text/xml_element.h"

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

// IMPORTXML06 reads the 2006 layout, told by its statements "<Справка>", and the layouts of 2011
// and later whose values are attributes, told by the form's code on "<Документ>": the 2-NDFL
// statements of the versions it reads (KND 1151078) and the 6-NDFL report with its appendix 1 of
// statements (KND 1151100).
std::vector<DetectMarker> Xml06Markers() {
  AttributeTest versions{Cp1251(kXml06FileElement), Cp1251(kFormVersionAttribute), {}};
  for (std::string_view version : kNdfl2FormVersions) versions.values.emplace_back(version);
  return {
      {MarkerKind::kXmlElement,
       "справки 2-НДФЛ в XML образца 2006 года",
       TagsOf(Cp1251(k2006StatementElement)).open,
       0,
       0,
       {}},
      Attributes("справки 2-НДФЛ в XML версии 5.0x (КНД 1151078)",
                 {std::move(versions), FormCodeTest(kNdfl2FormCode)}),
      Attributes("расчёт 6-НДФЛ в XML со справками о доходах (КНД 1151100)",
                 {FormCodeTest(kNdfl6StatementsFormCode)}),
  };
}

// SZVXML2DBF reads the SZV-4 records, the person elements of the 2010 to 2016 packs, the person
// records of ERSV and PSV, and the fund's forms that list insured persons, told by the start tags
// of their person and form elements (any namespace prefix before them, attributes after).
std::vector<DetectMarker> SzvMarkers() {
  std::vector<DetectMarker> markers = Marker(
      MarkerKind::kXmlElement, "индивидуальные сведения СЗВ-4 в XML", Cp1251(kSzvRecordStart));
  const auto element = [&](MarkerKind kind, std::string_view layout, std::string text) {
    markers.push_back({kind, layout, std::move(text), 0, 0, {}});
  };
  for (std::string_view record : kPack2010Records) {
    element(MarkerKind::kXmlStartTag,
            "сведения о застрахованных лицах ПФР 2010-2016 (СЗВ-6, РСВ-1)", Cp1251(record));
  }
  element(MarkerKind::kXmlElement, "расчёт по страховым взносам, раздел 3 (КНД 1151111)",
          Cp1251("<ПерсСвСтрахЛиц"));
  element(MarkerKind::kXmlElement, "персонифицированные сведения о физических лицах (КНД 1151162)",
          Cp1251("<ПерсСвФЛ"));
  for (std::string_view form : kFundPersonForms) {
    // EFS-1 lists its persons in its subsection "СЗВ".
    element(MarkerKind::kXmlStartTag,
            "сведения о застрахованных лицах ПФР/СФР (СЗВ-М, СЗВ-СТАЖ, СЗВ-ТД, ЕФС-1)",
            Cp1251(form == "ЕФС-1" ? "СЗВ" : form));
  }
  return markers;
}

// A post-box folder of the settings: its section's key "sPathPostBox", and the folder that every
// run writes there, below the archive folder.
struct PostBoxSetting {
  std::string_view section;
  std::string_view folder;
};

constexpr std::string_view kPostBoxKey = "sPathPostBox";
constexpr PostBoxSetting kMainPostBox = {"Main", "\\Post_box\\"};
constexpr PostBoxSetting kImportPostBox = {"Import", "\\Tmp\\"};

std::string Written(const PostBoxSetting& setting, const std::string& program_folder) {
  return program_folder + std::string(setting.folder);
}

std::string FolderOf(const PostBoxSetting& setting, const IniFile& settings,
                     const std::string& program_folder) {
  return settings.ReadString(setting.section, kPostBoxKey, Written(setting, program_folder));
}

}  // namespace

AttributeTest FormCodeTest(std::string_view code) {
  return {Cp1251(kXml06DocumentElement), Cp1251(kFormCodeAttribute), {std::string(code)}};
}

std::span<const ImportMode> ImportModes() {
  // Each entry: word, converter, where the output goes, whether the run frame writes the folder
  // of [Import] too, dialog filter, detect markers, the code pages of the input. The markers are
  // the converters' own texts: the "@@@" line that opens a text statement, the record kind "АНКТ"
  // in the fourth line of a questionnaire file (code page 866), the line of underscores that
  // opens a directory export, and the elements and form codes of the XML layouts (1251).
  static const ImportMode kModes[] = {
      {"IMPORTNDFL02", ImportNdfl02, OutputPlace::kPostBox, false, Cp1251("*.txt|*.txt"),
       Marker(MarkerKind::kWholeLine, "справки 2-НДФЛ в текстовом виде",
              std::string(kNdfl02StatementLine))},
      {"IMPORTXML", ImportXml, OutputPlace::kPostBox, false, Cp1251("*.xml|*.xml"),
       Marker(MarkerKind::kXmlElement, "справки 2-НДФЛ в XML",
              TagsOf(Cp1251(kXmlStatementElement)).open),
       InputCodePage::kUtf8Or1251},
      {"IMPORTXML06", ImportXml06, OutputPlace::kImportFolder, true,
       Cp1251("Справки 2-НДФЛ|ДОХОД_2НДФЛ_*.xml;NO_NDFL2_*.xml;NO_NDFL6.2_*.xml"), Xml06Markers(),
       InputCodePage::kUtf8Or1251},
      {"ANK2DBF", Ank2Dbf, OutputPlace::kPostBox, false, Cp1251("Файлы анкет|*00.0??"),
       Marker(MarkerKind::kLineAt, "анкеты ПФР в текстовом виде",
              Oem866From1251(Cp1251(kQuestionnaireKind)), kQuestionnaireKindLine,
              kQuestionnaireKindColumn)},
      {"ANKXML2DBF", AnkXml2Dbf, OutputPlace::kPostBox, true, Cp1251("Файлы анкет|PFR-700-*.xml"),
       Marker(MarkerKind::kXmlElement, "анкеты ПФР в XML", Cp1251(kAnkXmlRecordStart)),
       InputCodePage::kUtf8Or1251},
      {"SZVXML2DBF", SzvXml2Dbf, OutputPlace::kPostBox, true,
       Cp1251("Файлы индивидуальных сведений|PFR-700-*.xml;NO_RASCHSV_*.xml;NO_PERSSVFL_*.xml;"
              "ПФР_*.xml;СФР_*.xml"),
       SzvMarkers(), InputCodePage::kUtf8Or1251},
      {"KOMPAS2QUICKSALES", Kompas2QuickSales, OutputPlace::kArchiveFolder, false,
       Cp1251("Текстовые файлы|*.txt"),
       Marker(MarkerKind::kFirstLineStart, "выгрузка справочника «Компас»",
              std::string(kKompasSeparator))},
      {"SKYNET2QUICKSALES", SkyNet2QuickSales, OutputPlace::kPostBox, false, "", {}},
  };
  return kModes;
}

const ImportMode* ModeFromWord(std::string_view word) {
  for (const ImportMode& mode : ImportModes()) {
    if (mode.word == word) return &mode;
  }
  return nullptr;
}

std::string DialogFilter(const ImportMode& mode) {
  static const std::string all_files = Cp1251("Все файлы|*.*");
  return mode.dialog_filter.empty() ? all_files : mode.dialog_filter + "|" + all_files;
}

std::string StartOutputFolder(const ImportMode& mode, IniFile& settings,
                              const std::string& program_folder) {
  settings.WriteString(kMainPostBox.section, kPostBoxKey, Written(kMainPostBox, program_folder));
  if (mode.writes_import_folder) {
    settings.WriteString(kImportPostBox.section, kPostBoxKey,
                         Written(kImportPostBox, program_folder));
  }
  switch (mode.output) {
    case OutputPlace::kPostBox:
      return FolderOf(kMainPostBox, settings, program_folder);
    case OutputPlace::kImportFolder:
      return FolderOf(kImportPostBox, settings, program_folder);
    case OutputPlace::kArchiveFolder:
      break;
  }
  return program_folder;
}

std::vector<std::string> OutputFolderNames(const IniFile& settings,
                                           const std::string& program_folder) {
  return {
      FolderOf(kMainPostBox, settings, program_folder),
      FolderOf(kImportPostBox, settings, program_folder),
      Written(kMainPostBox, program_folder),
      Written(kImportPostBox, program_folder),
      program_folder + "\\FromFile\\",
      program_folder,
  };
}

}  // namespace telmo
