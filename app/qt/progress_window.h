// The window front-end: the progress window "Чтение файла..." (the progress bar over the whole
// 435-pixel width, under it the status line and the "Отмена" button; only the close button in the
// title bar; centred on the screen), the non-native file-open dialog and the message boxes, all in
// Russian (Qt's own Russian translation where Qt has one). The run does not process user input
// but a few dozen times a second (run/view.h), when the window is updated: then its close button
// or "Отмена" asks whether to stop the run. It is built into the window module
// (app/window_module.h) and the window tests, never into telmo-import itself.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QTranslator>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "app/window_mode.h"
#include "run/view.h"

namespace telmo {

class ProgressWindow : public ProgressView {
 public:
  explicit ProgressWindow(Clock clock = std::chrono::steady_clock::now);

  void SetWindowState(WindowState state) override;
  void SetVisible(bool visible) override;
  void ShowMessage(std::string_view text) override;
  void Close() override;

  QWidget& window() { return window_; }
  QProgressBar& bar() { return bar_; }
  QLabel& status() { return status_; }
  QPushButton& cancel() { return cancel_; }

 private:
  std::optional<std::filesystem::path> AskForFile(std::string_view filter) override;
  void ShowProgress(const BarScale& bar, const std::string& status_1251) override;
  bool StopAsked() override;
  bool Confirm(const std::string& question_1251) override;
  void Centre();

  QTranslator translator_;  // Qt's own texts in Russian, while the window lives
  QWidget window_;
  QProgressBar bar_;
  QLabel status_;
  QPushButton cancel_;
  bool stop_asked_ = false;
  bool closing_ = false;  // Close() is closing the window: its close event is not the user's
};

// Qt's name filters ("description (pattern)") for a "description|pattern|..." filter (1251);
// several patterns separated by ';' become blank-separated. Empty for the empty filter.
QStringList NameFilters(std::string_view filter_1251);

// Whether a file named `name` is shown by the filter entry `name_filter` (one of NameFilters):
// the patterns in its last parentheses, '*' and '?' as wildcards, letter case ignored, Cyrillic
// letters included, and "*.*" standing for every file as in the Windows dialog.
bool NameFilterMatches(const QString& name_filter, const QString& name);

// An error box with the text (UTF-8).
void ShowErrorBox(const std::string& utf8_text);

// The same run inside an existing QApplication: the progress window, the mode, and one error box
// when an error ends the run.
int RunInWindow(const ImportMode& mode, const std::filesystem::path& archive_dir);

}  // namespace telmo
