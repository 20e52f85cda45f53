// The import run shared by all modes: the settings and the dialog before the converter, the
// window closed after it. What differs between modes is their entry of the mode table
// (app/modes.h).
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "app/modes.h"
#include "run/program.h"
#include "run/run.h"
#include "run/view.h"

namespace telmo {

// One run: refuses a folder that is no archive (RequireArchiveFolder), shows the window
// minimized, StartImportRun, the converter, RefuseOtherLayout, then the output committed
// (Run::Finish) and FinishImportRun. A run that RefuseOtherLayout ends, or that the user stops
// (Error kCancelled, from the window's progress), takes back the settings StartImportRun wrote
// (IniFile::UndoWrites), so the archive keeps every byte.
void RunImportMode(const ImportMode& mode, RunView& view, Program& program);
// Writes the post-box settings of the mode and resolves its output folder once for the whole run
// (StartOutputFolder), shows the dialog with the mode's filter and opens the chosen file.
void StartImportRun(const ImportMode& mode, Run& run);
void FinishImportRun(Run& run);

// After a converter that found nothing of its mode's layout in the chosen file (no layout unit
// counted): when the file's content shows it to be of another layout (DetectFileMode, decided by
// a marker), throws Error (kOtherLayout) saying on one line what the file is and which mode
// reads it (LayoutSentence), so that
// the run ends before anything is committed and the archive keeps its files. A file of the
// mode's own layout without any unit, a file of no known layout, and a mode that converts
// nothing (no markers) go on as before.
void RefuseOtherLayout(const ImportMode& mode, Run& run);

// What is said of an exception that carries no text of its own (UTF-8).
inline constexpr std::string_view kUnknownError = "неизвестная ошибка";

// The text of an error that ended a run, on one line (UTF-8), for standard error or an error box.
std::string ErrorText(const std::exception& error);

// `utf8_text` as a box shows it, alone: its first letter a capital. (On standard error the same
// text follows "telmo-import: " as it is.)
std::string BoxText(std::string utf8_text);

// Window mode's end: calls `run`, and shows an error that ends it, of any kind, with `show_error`
// (BoxText of ErrorText, or of kUnknownError), except a run the user stopped (kCancelled), which
// the window has asked about. 0 after a normal end, 1 after an error or a stop.
int RunShowingError(const std::function<void()>& run,
                    void (*show_error)(const std::string& utf8_text));

}  // namespace telmo
