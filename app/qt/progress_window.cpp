#include "app/qt/progress_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QTreeView>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <utility>

#include "run/program.h"
#include "text/codepage.h"

namespace telmo {

namespace {

constexpr int kClientWidth = 435;
constexpr int kBarHeight = 34;
// Under the bar: the status line on the left, "Отмена" on the right.
constexpr int kMargin = 6;
constexpr int kButtonWidth = 90;
constexpr int kButtonHeight = 26;
constexpr int kClientHeight = kBarHeight + kButtonHeight + 2 * kMargin;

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

// Turns the user's close of the window into a request to stop the run; lets Close() through.
class CloseFilter : public QObject {
 public:
  CloseFilter(QObject* parent, std::function<bool()> on_close)
      : QObject(parent), on_close_(std::move(on_close)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close && !on_close_()) {
      event->ignore();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<bool()> on_close_;  // true to let the window close
};

// Shows the directories and the files that the dialog's chosen filter entry matches
// (NameFilterMatches). Qt's own reading of a filter entry takes only Latin patterns, so the
// dialog's model is left to show every file and this proxy decides instead.
// It also writes the size, kind and date columns in Russian: Qt's model writes them in the
// system's locale, and its Russian translation has no words for the kinds of entry.
class NameFilterProxy : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

  void SetEntry(const QString& entry) {
    entry_ = entry;
    invalidateFilter();
  }

  QVariant data(const QModelIndex& index, int role) const override {
    const auto* model = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (model == nullptr || role != Qt::DisplayRole || index.column() < kSizeColumn)
      return QSortFilterProxyModel::data(index, role);
    const QModelIndex source = mapToSource(index);
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    switch (index.column()) {
      case kSizeColumn: {
        if (model->isDir(source)) return QString();
        // Below a kilobyte Qt's Russian gives "байты" whatever the number; "Б" fits every one.
        const qint64 size = model->size(source);
        if (size < 1024) return QString::number(size) + QString::fromUtf8(" Б");
        return russian.formattedDataSize(size, 2, QLocale::DataSizeTraditionalFormat);
      }
      case kKindColumn: {
        if (model->isDir(source)) return QString::fromUtf8("Папка");
        const QString suffix = model->fileInfo(source).suffix();
        return suffix.isEmpty() ? QString::fromUtf8("Файл")
                                : QString::fromUtf8("Файл ") + suffix.toUpper();
      }
      case kDateColumn:
        return russian.toString(model->lastModified(source), QLocale::ShortFormat);
      default:
        return QSortFilterProxyModel::data(index, role);
    }
  }

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    const auto* model = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (model == nullptr || entry_.isEmpty()) return true;
    const QModelIndex index = model->index(row, 0, parent);
    return model->isDir(index) || NameFilterMatches(entry_, model->fileName(index));
  }

 private:
  // QFileSystemModel's columns after the name.
  static constexpr int kSizeColumn = 1;
  static constexpr int kKindColumn = 2;
  static constexpr int kDateColumn = 3;

  QString entry_;
};

}  // namespace

ProgressWindow::ProgressWindow(Clock clock)
    : ProgressView(std::move(clock)), bar_(&window_), status_(&window_), cancel_(&window_) {
  if (translator_.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(&translator_);
  }
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  window_.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint);
  window_.setWindowTitle(Caption());
  window_.setFixedSize(kClientWidth, kClientHeight);
  window_.installEventFilter(new CloseFilter(&window_, [this] {
    if (!closing_) stop_asked_ = true;
    return closing_;
  }));
  bar_.setGeometry(0, 0, kClientWidth, kBarHeight);
  bar_.setTextVisible(false);
  bar_.setRange(0, 100);
  bar_.setValue(0);
  status_.setGeometry(kMargin, kBarHeight + kMargin, kClientWidth - kButtonWidth - 3 * kMargin,
                      kButtonHeight);
  status_.setTextFormat(Qt::PlainText);
  cancel_.setGeometry(kClientWidth - kButtonWidth - kMargin, kBarHeight + kMargin, kButtonWidth,
                      kButtonHeight);
  cancel_.setText(QString::fromUtf8("Отмена"));
  QObject::connect(&cancel_, &QPushButton::clicked, [this] { stop_asked_ = true; });
  Centre();
}

// Places the window, its frame included, in the middle of the screen.
void ProgressWindow::Centre() {
  const QScreen* screen = window_.screen();
  if (screen == nullptr) return;
  const QRect frame = window_.frameGeometry();
  window_.move(window_.pos() + screen->availableGeometry().center() - frame.center());
}

void ProgressWindow::ShowProgress(const BarScale& bar, const std::string& status_1251) {
  if (bar_.maximum() != bar.range) bar_.setRange(0, bar.range);
  if (bar_.value() != bar.value) bar_.setValue(bar.value);
  status_.setText(FromCp1251(status_1251));
  if (!window_.isVisible()) return;
  bar_.repaint();
  status_.repaint();
}

bool ProgressWindow::StopAsked() {
  QCoreApplication::processEvents();
  return std::exchange(stop_asked_, false);
}

bool ProgressWindow::Confirm(const std::string& question_1251) {
  return QMessageBox::question(window_.isVisible() ? &window_ : nullptr, MessageTitle(),
                               FromCp1251(question_1251), QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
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
  ShowCurrentProgress();
  QMessageBox box(QMessageBox::Information, MessageTitle(), FromCp1251(text), QMessageBox::Ok,
                  window_.isVisible() ? &window_ : nullptr);
  box.exec();
}

std::optional<std::filesystem::path> ProgressWindow::AskForFile(std::string_view filter) {
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // Wide enough for the name, size, kind and date columns of the file list side by side, the
  // last three as wide as their texts.
  dialog.resize(760, 460);
  if (auto* list = dialog.findChild<QTreeView*>()) {
    for (int column = 1; column < list->header()->count(); ++column)
      list->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }
  auto* proxy = new NameFilterProxy(&dialog);
  dialog.setProxyModel(proxy);
  auto* model = qobject_cast<QFileSystemModel*>(proxy->sourceModel());
  // Qt sets the model's own patterns from the entry chosen (before it tells filterSelected); the
  // proxy takes them over.
  const auto use_entry = [model, proxy](const QString& entry) {
    if (model != nullptr) model->setNameFilters({});
    proxy->SetEntry(entry);
  };
  const QStringList filters = NameFilters(filter);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    use_entry(filters.front());
  }
  QObject::connect(&dialog, &QFileDialog::filterSelected, proxy, use_entry);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  return std::filesystem::path(chosen.front().toStdU16String());
}

void ProgressWindow::Close() {
  ShowCurrentProgress();
  closing_ = true;
  window_.close();
  closing_ = false;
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

bool NameFilterMatches(const QString& name_filter, const QString& name) {
  const qsizetype open = name_filter.lastIndexOf(QLatin1Char('('));
  const qsizetype close = name_filter.lastIndexOf(QLatin1Char(')'));
  if (open < 0 || close < open) return false;
  const QStringList patterns =
      name_filter.mid(open + 1, close - open - 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  for (const QString& pattern : patterns) {
    if (pattern == QStringLiteral("*.*")) return true;
    const QRegularExpression wildcard(QRegularExpression::wildcardToRegularExpression(pattern),
                                      QRegularExpression::CaseInsensitiveOption);
    if (wildcard.match(name).hasMatch()) return true;
  }
  return false;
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
    std::cerr << "telmo-import: нет экрана для окна; для загрузки без окна укажите --input ФАЙЛ"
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
