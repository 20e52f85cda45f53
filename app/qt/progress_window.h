// The window front-end: the progress window "Чтение файла..." (a fixed 435 by 34 client area
// filled by the progress bar, only the close button in the title bar, centred on the screen), the
// non-native file-open dialog and the message boxes. The run does not process user input; the
// window only repaints its bar when the drawn bar changes. It is built into the window module
// (app/window_module.h) and the window tests, never into telmo-import itself.
#pragma once

#include <QProgressBar>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "app/window_mode.h"
#include "run/view.h"

namespace telmo {

class ProgressWindow : public BarView {
 public:
  ProgressWindow();

  void SetWindowState(WindowState state) override;
  void SetVisible(bool visible) override;
  void ShowMessage(std::string_view text) override;
  std::optional<std::filesystem::path> ChooseFile(std::string_view filter) override;
  void Close() override;

  QWidget& window() { return window_; }
  QProgressBar& bar() { return bar_; }

 private:
  void SetBar(const BarScale& bar) override;
  int BarWidth() const override { return bar_.width(); }
  void PaintBar() override;
  void Centre();

  QWidget window_;
  QProgressBar bar_;
};

// Qt's name filters ("description (pattern)") for a "description|pattern|..." filter (1251);
// several patterns separated by ';' become blank-separated. Empty for the empty filter.
QStringList NameFilters(std::string_view filter_1251);

// An error box with the text (UTF-8).
void ShowErrorBox(const std::string& utf8_text);

// The same run inside an existing QApplication: the progress window, the mode, and one error box
// when an error ends the run.
int RunInWindow(const ImportMode& mode, const std::filesystem::path& archive_dir);

}  // namespace telmo
