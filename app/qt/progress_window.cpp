#include "app/qt/progress_window.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QScreen>

#include <cstdlib>
#include <iostream>

#include "run/program.h"
#include "text/codepage.h"

namespace telmo {

namespace {

constexpr int kClientWidth = 435;
constexpr int kClientHeight = 34;

QString FromCp1251(std::string_view text) {
  return QString::fromStdString(Utf8From1251(text));
}

QString Caption() {
  static const std::string caption = Cp1251("Чтение файла...");
  return FromCp1251(caption);
}

QString MessageTitle() {
  return QCoreApplication::applicationName();
}

// True when a window can be shown: a platform is chosen, or an X11 or Wayland display is set.
bool DisplayAvailable() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
  return std::getenv("QT_QPA_PLATFORM") != nullptr || std::getenv("DISPLAY") != nullptr ||
         std::getenv("WAYLAND_DISPLAY") != nullptr;
#else
  return true;
#endif
}

}  // namespace

ProgressWindow::ProgressWindow() : bar_(&window_) {
  window_.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint);
  window_.setWindowTitle(Caption());
  window_.setFixedSize(kClientWidth, kClientHeight);
  bar_.setGeometry(0, 0, kClientWidth, kClientHeight);
  bar_.setTextVisible(false);
  bar_.setRange(0, 100);
  bar_.setValue(0);
  Centre();
}

// Places the window, its frame included, in the middle of the screen.
void ProgressWindow::Centre() {
  const QScreen* screen = window_.screen();
  if (screen == nullptr) return;
  const QRect frame = window_.frameGeometry();
  window_.move(window_.pos() + screen->availableGeometry().center() - frame.center());
}

void ProgressWindow::SetBar(const BarScale& bar) {
  if (bar_.maximum() != bar.range) bar_.setRange(0, bar.range);
  if (bar_.value() != bar.value) bar_.setValue(bar.value);
}

void ProgressWindow::PaintBar() {
  if (!window_.isVisible()) return;
  bar_.repaint();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ProgressWindow::SetWindowState(WindowState state) {
  if (state == WindowState::kMinimized) {
    window_.setWindowState(window_.windowState() | Qt::WindowMinimized);
  } else {
    window_.setWindowState(window_.windowState() & ~Qt::WindowMinimized);
    if (window_.isVisible()) window_.showNormal();
    Centre();
  }
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ProgressWindow::SetVisible(bool visible) {
  if (visible == window_.isVisible()) return;
  if (!visible) {
    window_.hide();
  } else if (window_.windowState() & Qt::WindowMinimized) {
    window_.showMinimized();
  } else {
    window_.show();
  }
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ProgressWindow::ShowMessage(std::string_view text) {
  QMessageBox box(QMessageBox::Information, MessageTitle(), FromCp1251(text), QMessageBox::Ok,
                  window_.isVisible() ? &window_ : nullptr);
  box.exec();
}

std::optional<std::filesystem::path> ProgressWindow::ChooseFile(std::string_view filter) {
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  const QStringList filters = NameFilters(filter);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  return std::filesystem::path(chosen.front().toStdU16String());
}

void ProgressWindow::Close() {
  window_.close();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

QStringList NameFilters(std::string_view filter_1251) {
  QStringList filters;
  if (filter_1251.empty()) return filters;
  const QStringList parts = FromCp1251(filter_1251).split(QLatin1Char('|'));
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    filters << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
  }
  return filters;
}

void ShowErrorBox(const std::string& utf8_text) {
  QMessageBox::critical(nullptr, MessageTitle(), QString::fromStdString(utf8_text));
}

int RunWindowMode(const std::string& program, const ImportMode& mode,
                  const std::filesystem::path& archive_dir, platform::FileSystem&) {
  // A program that has its application object already (one that embeds the run, the window
  // tests) keeps it.
  if (QApplication::instance() != nullptr) return RunInWindow(mode, archive_dir);
  if (!DisplayAvailable()) {
    std::cerr << "telmo-import: no display for the window; give --input FILE for a batch run"
              << std::endl;
    return 1;
  }
  // Qt reads options of its own from the arguments it is given ("-platform", "-style" ...): it
  // gets the program's name alone, so that the words the archive adds are ignored here too.
  std::string name = program;
  int argc = 1;
  char* argv[] = {name.data(), nullptr};
  QApplication application(argc, argv);
  return RunInWindow(mode, archive_dir);
}

int RunInWindow(const ImportMode& mode, const std::filesystem::path& archive_dir) {
  // Whatever reaches this point ends the run, of every kind: a converter that goes on after a
  // value that does not convert has already shown its own message for it. The window stays
  // while the error box is shown and closes when it is gone.
  ProgressWindow window;
  return RunShowingError(
      [&] {
        Program program = LoadProgram(archive_dir);
        RunImportMode(mode, window, program);
      },
      &ShowErrorBox);
}

}  // namespace telmo
