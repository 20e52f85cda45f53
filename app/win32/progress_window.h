// The window front-end on Windows, drawn with the system's own controls: the progress window
// "Чтение файла..." (a progress bar over the whole 435-pixel width, under it the status line and
// the "Отмена" button; a single fixed border, only the system menu with its close button, centred
// on the screen), the standard file-open dialog (GetOpenFileNameW) and message boxes
// (MessageBoxW). Texts reach the system as UTF-16, converted from 1251. The run handles the
// window's messages only a few dozen times a second (run/view.h), when the window is updated:
// then its close button or "Отмена" asks whether to stop the run.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/window_mode.h"
#include "run/view.h"

namespace telmo {

class ProgressWindow : public ProgressView {
 public:
  explicit ProgressWindow(Clock clock = std::chrono::steady_clock::now);
  ~ProgressWindow() override;
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  void SetWindowState(WindowState state) override;
  void SetVisible(bool visible) override;
  void ShowMessage(std::string_view text) override;
  void Close() override;

  HWND window() const { return window_; }
  // The user asked to stop the run (the window's procedure calls it).
  void AskToStop() { stop_asked_ = true; }

 private:
  std::optional<std::filesystem::path> AskForFile(std::string_view filter) override;
  void ShowProgress(const BarScale& bar, const std::string& status_1251) override;
  bool StopAsked() override;
  bool Confirm(const std::string& question_1251) override;
  void Centre();

  HWND window_ = nullptr;
  HWND bar_ = nullptr;
  HWND status_ = nullptr;
  HWND cancel_ = nullptr;
  WindowState state_ = WindowState::kNormal;
  bool stop_asked_ = false;
};

// The dialog's filter for a "description|pattern|..." filter (1251): UTF-16 pairs of the
// description with its patterns in parentheses ("Все файлы (*.*)") and the patterns, each ended
// by a null character, the list ended by another. Empty for the empty filter (all files shown).
std::wstring DialogFilterText(std::string_view filter_1251);

// An error box with the text (UTF-8).
void ShowErrorBox(const std::string& utf8_text);

}  // namespace telmo
