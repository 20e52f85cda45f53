// The window front-end on Windows, drawn with the system's own controls: the progress window
// "Чтение файла..." (a fixed 435 by 34 client area filled by a progress bar, a single fixed
// border, only the system menu with its close button, centred on the screen), the standard
// file-open dialog (GetOpenFileNameW) and message boxes (MessageBoxW). Texts reach the system as
// UTF-16, converted from 1251. The run does not process user input; while it works only paint
// messages are handled, and only when the drawn bar changes.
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

class ProgressWindow : public BarView {
 public:
  ProgressWindow();
  ~ProgressWindow() override;
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  void SetWindowState(WindowState state) override;
  void SetVisible(bool visible) override;
  void ShowMessage(std::string_view text) override;
  std::optional<std::filesystem::path> ChooseFile(std::string_view filter) override;
  void Close() override;

  HWND window() const { return window_; }

 private:
  void SetBar(const BarScale& bar) override;
  int BarWidth() const override;
  void PaintBar() override;
  void Centre();

  HWND window_ = nullptr;
  HWND bar_ = nullptr;
  WindowState state_ = WindowState::kNormal;
};

// The dialog's filter for a "description|pattern|..." filter (1251): UTF-16 pairs, each ended by
// a null character, the list ended by another. Empty for the empty filter (all files shown).
std::wstring DialogFilterText(std::string_view filter_1251);

// An error box with the text (UTF-8).
void ShowErrorBox(const std::string& utf8_text);

}  // namespace telmo
