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

std::string BoxText(std::string utf8_text) {
  if (utf8_text.empty()) return utf8_text;
  const auto first = static_cast<unsigned char>(utf8_text[0]);
  if (first >= 'a' && first <= 'z') {
    utf8_text[0] = static_cast<char>(first - 'a' + 'A');
  } else if (utf8_text.size() >= 2 && (first == 0xD0 || first == 0xD1)) {
    // Cyrillic small letters in UTF-8: а..п are D0 B0..BF, р..я D1 80..8F, ё D1 91; their capitals
    // are А..П D0 90..9F, Р..Я D0 A0..AF, Ё D0 81.
    const auto second = static_cast<unsigned char>(utf8_text[1]);
    unsigned capital = 0;
    if (first == 0xD0 && second >= 0xB0 && second <= 0xBF) capital = second - 0x20;
    if (first == 0xD1 && second >= 0x80 && second <= 0x8F) capital = second + 0x20;
    if (first == 0xD1 && second == 0x91) capital = 0x81;
    if (capital != 0) {
      utf8_text[0] = static_cast<char>(0xD0);
      utf8_text[1] = static_cast<char>(capital);
    }
  }
  return utf8_text;
}

int RunShowingError(const std::function<void()>& run,
                    void (*show_error)(const std::string& utf8_text)) {
  try {
    run();
    return 0;
  } catch (const Error& error) {
    // The user stopped the run and has answered the question already.
    if (error.kind() != ErrorKind::kCancelled) show_error(BoxText(ErrorText(error)));
  } catch (const std::exception& error) {
    show_error(BoxText(ErrorText(error)));
  } catch (...) {
    show_error(BoxText(std::string(kUnknownError)));
  }
  return 1;
}

}  // namespace telmo
