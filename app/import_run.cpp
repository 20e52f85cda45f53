#include "app/import_run.h"

#include <filesystem>
#include <new>
#include <optional>
#include <string_view>

#include "app/detect.h"
#include "platform/error.h"
#include "text/text_utils.h"

namespace telmo {

void RunImportMode(const ImportMode& mode, RunView& view, Program& program) {
  RequireArchiveFolder(program);
  Run run(view, program);
  view.SetWindowState(WindowState::kMinimized);
  view.SetVisible(true);
  // The converter puts a settings object of its own in place of the one the frame wrote through:
  // a run refused for a file of another layout, or stopped by the user, takes the frame's writes
  // back with the rest.
  std::optional<IniFile> frame_settings;
  try {
    StartImportRun(mode, run);
    frame_settings.emplace(run.Settings());
    mode.convert(run);
    RefuseOtherLayout(mode, run);
  } catch (const Error& error) {
    if (error.kind() == ErrorKind::kOtherLayout || error.kind() == ErrorKind::kCancelled) {
      (frame_settings ? *frame_settings : run.Settings()).UndoWrites();
    }
    throw;
  }
  run.Finish();
  FinishImportRun(run);
}

void StartImportRun(const ImportMode& mode, Run& run) {
  run.SetModeWord(mode.word);
  // A start that writes clears first what killed writers left beside the settings file.
  run.Settings().RemoveLeftovers();
  run.SetOutputFolder(StartOutputFolder(mode, run.Settings(), run.ProgramFolder()));

  const std::optional<std::filesystem::path> chosen = run.view().ChooseFile(DialogFilter(mode));
  if (!chosen) return;
  run.view().SetVisible(true);
  run.OpenInput(*chosen, mode.input_code_page);
}

void FinishImportRun(Run& run) {
  run.view().Close();
}

void RefuseOtherLayout(const ImportMode& mode, Run& run) {
  if (!run.FileChosen() || mode.markers.empty() || run.LayoutUnits() > 0) return;
  const Detection detection = DetectFileMode(run.InputPath(), run.workspace().files());
  if (detection.layout.empty() || detection.mode == &mode) return;
  throw Error::OtherLayout(LayoutSentence(PathToUtf8(run.InputPath().filename()), detection));
}

std::string ErrorText(const std::exception& error) {
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return "не хватает памяти";
  const std::string text = OneLine(error.what());
  return text.empty() ? std::string(kUnknownError) : text;
}

int RunShowingError(const std::function<void()>& run,
                    void (*show_error)(const std::string& utf8_text)) {
  try {
    run();
    return 0;
  } catch (const Error& error) {
    // The user stopped the run and has answered the question already.
    if (error.kind() != ErrorKind::kCancelled) show_error(ErrorText(error));
  } catch (const std::exception& error) {
    show_error(ErrorText(error));
  } catch (...) {
    show_error(std::string(kUnknownError));
  }
  return 1;
}

}  // namespace telmo
