#include "app/import_run.h"

#include <array>
#include <new>
#include <utility>

#include "crm/kompas.h"
#include "ndfl/ndfl02.h"
#include "ndfl/xml06.h"
#include "ndfl/xml_statements.h"
#include "pension/ank_text.h"
#include "pension/pension_xml.h"
#include "tables/dbf/table.h"
#include "text/codepage.h"

namespace telmo {

namespace {

// The mode words in the order in which they are tested.
constexpr std::array<std::pair<std::string_view, ImportMode>, 8> kModeWords = {{
    {"IMPORTNDFL02", ImportMode::kImportNdfl02},
    {"IMPORTXML", ImportMode::kImportXml},
    {"IMPORTXML06", ImportMode::kImportXml06},
    {"ANK2DBF", ImportMode::kAnk2Dbf},
    {"ANKXML2DBF", ImportMode::kAnkXml2Dbf},
    {"SZVXML2DBF", ImportMode::kSzvXml2Dbf},
    {"KOMPAS2QUICKSALES", ImportMode::kKompas2QuickSales},
    {"SKYNET2QUICKSALES", ImportMode::kSkyNet2QuickSales},
}};

// The modes whose output folder is taken from section "Import" instead of "Main".
bool UsesImportSection(ImportMode mode) {
  return mode == ImportMode::kImportXml06 || mode == ImportMode::kAnkXml2Dbf ||
         mode == ImportMode::kSzvXml2Dbf;
}

void RunConverter(ImportMode mode, Run& run) {
  switch (mode) {
    case ImportMode::kImportNdfl02:
      return ImportNdfl02(run);
    case ImportMode::kImportXml:
      return ImportXml(run);
    case ImportMode::kImportXml06:
      return ImportXml06(run);
    case ImportMode::kAnk2Dbf:
      return Ank2Dbf(run);
    case ImportMode::kAnkXml2Dbf:
      return AnkXml2Dbf(run);
    case ImportMode::kSzvXml2Dbf:
      return SzvXml2Dbf(run);
    case ImportMode::kKompas2QuickSales:
      return Kompas2QuickSales(run);
    case ImportMode::kSkyNet2QuickSales:
      return SkyNet2QuickSales(run);
  }
}

// Writes `value` to "sPathPostBox" of `section` and reads it back with the same default.
std::string RewritePostBox(IniFile& settings, std::string_view section, const std::string& value) {
  settings.WriteString(section, "sPathPostBox", value);
  return settings.ReadString(section, "sPathPostBox", value);
}

}  // namespace

std::optional<ImportMode> ModeFromWord(std::string_view word) {
  std::optional<ImportMode> found;
  for (const auto& [mode_word, mode] : kModeWords) {
    if (word == mode_word) found = mode;
  }
  return found;
}

std::string_view ModeWord(ImportMode mode) {
  for (const auto& [mode_word, word_mode] : kModeWords) {
    if (word_mode == mode) return mode_word;
  }
  return {};
}

std::string DialogFilter(ImportMode mode) {
  switch (mode) {
    case ImportMode::kImportNdfl02:
      return "*.txt|*.txt";
    case ImportMode::kImportXml:
      return "*.xml|*.xml";
    case ImportMode::kImportXml06: {
      static const std::string filter = Cp1251("ДОХОД_2НДФЛ_*.xml|ДОХОД_2НДФЛ_*.xml");
      return filter;
    }
    case ImportMode::kAnk2Dbf: {
      static const std::string filter = Cp1251("Файлы анкет|*00.0??");
      return filter;
    }
    case ImportMode::kAnkXml2Dbf: {
      static const std::string filter = Cp1251("Файлы анкет|PFR-700-*.xml");
      return filter;
    }
    case ImportMode::kSzvXml2Dbf: {
      static const std::string filter = Cp1251("Файлы индивидуальных сведений СЗВ-4|PFR-700-*.xml");
      return filter;
    }
    case ImportMode::kKompas2QuickSales: {
      static const std::string filter = Cp1251("Текстовые файлы|*.txt");
      return filter;
    }
    case ImportMode::kSkyNet2QuickSales:
      return "";
  }
  return "";
}

void RunImportMode(ImportMode mode, RunView& view, Program& program) {
  Run run(view, program);
  view.SetWindowState(WindowState::kMinimized);
  view.SetVisible(true);
  StartImportRun(mode, run);
  RunConverter(mode, run);
  run.Finish();
  FinishImportRun(run);
}

void StartImportRun(ImportMode mode, Run& run) {
  const std::string& folder = run.ProgramFolder();
  run.SetPostBoxDir(RewritePostBox(run.Settings(), "Main", folder + "\\Post_box\\"));
  const std::string filter = DialogFilter(mode);
  if (UsesImportSection(mode)) {
    run.SetPostBoxDir(RewritePostBox(run.Settings(), "Import", folder + "\\Tmp\\"));
  }

  const std::optional<std::filesystem::path> chosen = run.view().ChooseFile(filter);
  if (!chosen) return;
  run.view().SetVisible(true);
  run.OpenInput(*chosen);
}

void FinishImportRun(Run& run) {
  run.view().Close();
}

std::string ErrorText(const std::exception& error) {
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return "out of memory";
  std::string text = error.what();
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text.empty() ? "unknown error" : text;
}

}  // namespace telmo
