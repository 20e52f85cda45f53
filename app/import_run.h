// Dispatch on the mode word and the import run shared by all modes.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "app/form.h"

namespace telmo {

enum class ImportMode {
  kImportNdfl02,
  kImportXml,
  kImportXml06,
  kAnk2Dbf,
  kAnkXml2Dbf,
  kSzvXml2Dbf,
  kKompas2QuickSales,
  kSkyNet2QuickSales,
};

// The mode named by `word` (exact, case-sensitive), or nullopt.
std::optional<ImportMode> ModeFromWord(std::string_view word);
// The word of a mode ("IMPORTNDFL02" ...).
std::string_view ModeWord(ImportMode mode);
// The open-dialog filter of a mode ("description|pattern", 1251; empty for SKYNET2QUICKSALES).
std::string DialogFilter(ImportMode mode);

// One run: shows the window minimized, StartImportRun, the converter, FinishImportRun.
void RunImportMode(ImportMode mode, RunView& view, Program& program);
void StartImportRun(ImportMode mode, FormTxt2Dbf& form);
void FinishImportRun(FormTxt2Dbf& form);

// The text of an error that ended a run, on one line (UTF-8), for standard error or an error box.
std::string ErrorText(const std::exception& error);

}  // namespace telmo
