// The progress window, the file dialog and the message box, driven by the test through
// QTimer and the active modal widget.
#include "app/qt/progress_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/command.h"
#include "app/modes.h"
#include "files/folder_lock.h"
#include "run/program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_archive.h"
#include "text/codepage.h"
#include "text/path_text.h"

namespace telmo {
namespace {

namespace fs = std::filesystem;

int argc_for_qt = 1;
char program_name[] = "telmo_qt_tests";
char* argv_for_qt[] = {program_name, nullptr};

// While it lives, answers the first modal widget of type T that is shown by calling `answer`.
template <typename T>
class ModalAnswer {
 public:
  explicit ModalAnswer(std::function<void(T&)> answer) : answer_(std::move(answer)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* widget = qobject_cast<T*>(QApplication::activeModalWidget())) {
        timer_.stop();
        answer_(*widget);
      }
    });
    timer_.start(10);
  }

 private:
  std::function<void(T&)> answer_;
  QTimer timer_;
};

// Types the path of `file` into the dialog's file-name field, as a user would, and accepts it.
// (QFileDialog::selectFile leaves that field as it is while the field has the focus, so an answer
// through it would depend on when it comes.)
void TypeFileName(QFileDialog& dialog, const fs::path& file) {
  auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (name == nullptr) {
    ADD_FAILURE() << "the file dialog has no file-name field";
    dialog.reject();
    return;
  }
  name->setText(QString::fromStdString(file.string()));
  static_cast<QDialog&>(dialog).accept();
}

// The names of the files the dialog lists in `dir`, once its model has read the folder (sorted).
QStringList ListedFiles(QFileDialog& dialog, const fs::path& dir) {
  auto* proxy = dialog.proxyModel();
  auto* model = proxy == nullptr ? nullptr : qobject_cast<QFileSystemModel*>(proxy->sourceModel());
  if (model == nullptr) {
    ADD_FAILURE() << "the dialog has no file-system model behind a proxy";
    return {};
  }
  const QModelIndex folder = model->index(QString::fromStdString(dir.string()));
  QElapsedTimer waited;
  waited.start();
  // The model reads the folder in a thread of its own: wait until it has.
  while (model->rowCount(folder) < static_cast<int>(std::distance(fs::directory_iterator(dir),
                                                                  fs::directory_iterator())) &&
         waited.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  QStringList names;
  const QModelIndex shown = proxy->mapFromSource(folder);
  for (int row = 0; row < proxy->rowCount(shown); ++row) {
    const QModelIndex index = proxy->mapToSource(proxy->index(row, 0, shown));
    if (!model->isDir(index)) names << model->fileName(index);
  }
  names.sort();
  return names;
}

// Chooses the dialog's filter entry `row` the way the user does, through its list.
void ChooseFilterEntry(QFileDialog& dialog, int row) {
  auto* entries = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
  ASSERT_NE(entries, nullptr);
  entries->setCurrentIndex(row);
  emit entries->activated(row);
  emit entries->textActivated(entries->itemText(row));
}

// While it lives, what is written to std::cerr is collected instead.
class CapturedStandardError {
 public:
  CapturedStandardError() : saved_(std::cerr.rdbuf(text_.rdbuf())) {}
  ~CapturedStandardError() { std::cerr.rdbuf(saved_); }
  CapturedStandardError(const CapturedStandardError&) = delete;
  CapturedStandardError& operator=(const CapturedStandardError&) = delete;

  std::string text() const { return text_.str(); }

 private:
  std::ostringstream text_;
  std::streambuf* saved_;
};

// The application object lives for the test suite and ends before the process does.
class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    application_ = std::make_unique<QApplication>(argc_for_qt, argv_for_qt);
  }
  static void TearDownTestSuite() { application_.reset(); }

  static std::unique_ptr<QApplication> application_;
};

std::unique_ptr<QApplication> WindowTest::application_;

TEST_F(WindowTest, CaptionSizeAndFlags) {
  ProgressWindow view;
  QWidget& window = view.window();
  EXPECT_EQ(window.windowTitle(), QString::fromUtf8("Чтение файла..."));
  // The bar over the whole width, the status line and "Отмена" under it.
  EXPECT_EQ(window.size(), QSize(435, 72));
  EXPECT_EQ(window.minimumSize(), QSize(435, 72));
  EXPECT_EQ(window.maximumSize(), QSize(435, 72));
  const Qt::WindowFlags flags = window.windowFlags();
  for (const Qt::WindowType wanted :
       {Qt::WindowTitleHint, Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint,
        Qt::MSWindowsFixedSizeDialogHint, Qt::CustomizeWindowHint}) {
    EXPECT_TRUE(flags.testFlag(wanted)) << wanted;
  }
  EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(view.bar().geometry(), QRect(0, 0, 435, 34));
  EXPECT_EQ(view.bar().minimum(), 0);
  EXPECT_EQ(view.bar().maximum(), 100);
  EXPECT_EQ(view.bar().value(), 0);
  EXPECT_FALSE(view.bar().isTextVisible());
  EXPECT_EQ(view.cancel().text(), QString::fromUtf8("Отмена"));
  EXPECT_EQ(view.status().geometry().top(), 40);
  EXPECT_EQ(view.cancel().geometry().bottom(), 65);
}

TEST_F(WindowTest, ShownMinimizedThenNormalAndCentred) {
  ProgressWindow view;
  view.SetWindowState(WindowState::kMinimized);
  view.SetVisible(true);
  EXPECT_TRUE(view.window().isVisible());
  EXPECT_TRUE(view.window().isMinimized());
  view.SetWindowState(WindowState::kNormal);
  EXPECT_FALSE(view.window().isMinimized());
  EXPECT_TRUE(view.window().isVisible());
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_LE(std::abs(view.window().frameGeometry().center().x() - screen.center().x()), 1);
  EXPECT_LE(std::abs(view.window().frameGeometry().center().y() - screen.center().y()), 1);
  view.Close();
  EXPECT_FALSE(view.window().isVisible());
}

TEST_F(WindowTest, ProgressFollowsPositionWithinTheMaximum) {
  ProgressWindow view;
  view.SetVisible(true);
  view.SetProgressMaximum(10);
  view.SetProgressPosition(4);
  view.ShowCurrentProgress();
  EXPECT_EQ(view.bar().maximum(), 10);
  EXPECT_EQ(view.bar().value(), 4);
  EXPECT_EQ(view.status().text(), QString::fromUtf8("40 %"));
  view.SetProgressPosition(12);  // beyond the maximum: the bar stays full
  view.ShowCurrentProgress();
  EXPECT_EQ(view.bar().value(), 10);
  view.SetProgressMaximum(0);  // an empty file: an empty bar, never a busy indicator
  EXPECT_EQ(view.bar().minimum(), 0);
  EXPECT_EQ(view.bar().maximum(), 1);
  EXPECT_EQ(view.bar().value(), 0);
  const int64_t huge = int64_t{5} * INT_MAX;
  view.SetProgressMaximum(huge);
  view.SetProgressPosition(huge / 2);
  view.ShowCurrentProgress();
  EXPECT_GT(view.bar().maximum(), 0);
  EXPECT_NEAR(static_cast<double>(view.bar().value()) / view.bar().maximum(), 0.5, 0.01);
}

// A million lines read in ten seconds repaint the bar 25 times a second, not per line: the
// window costs what batch mode costs (bench/window_cost measures it).
TEST_F(WindowTest, BarIsRepaintedAFewDozenTimesASecondNotPerLine) {
  std::chrono::steady_clock::time_point now{};
  ProgressWindow view([&now] { return now; });
  int paints = 0;
  class PaintCounter : public QObject {
   public:
    explicit PaintCounter(int& paints) : paints_(paints) {}
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++paints_;
      return false;
    }

   private:
    int& paints_;
  } counter(paints);
  view.bar().installEventFilter(&counter);
  view.SetVisible(true);
  view.SetProgressMaximum(1'000'000);
  for (int64_t line = 1; line <= 1'000'000; ++line) {
    now += std::chrono::microseconds(10);
    view.SetProgressPosition(line);
  }
  EXPECT_GT(paints, 100);
  EXPECT_LE(paints, 10'000 / 40 + 10);
  EXPECT_GT(view.bar().value(), 990'000);
}

TEST_F(WindowTest, NameFiltersInQtForm) {
  struct Case {
    const char* filter;
    QStringList expected;
  };
  const Case cases[] = {
      {"*.txt|*.txt", {"*.txt (*.txt)"}},
      {"Файлы анкет|*00.0??",
       {QString::fromUtf8("Файлы анкет (*00.0?"
                          "?)")}},
      {"ДОХОД_2НДФЛ_*.xml|ДОХОД_2НДФЛ_*.xml",
       {QString::fromUtf8("ДОХОД_2НДФЛ_*.xml (ДОХОД_2НДФЛ_*.xml)")}},
      {"Text|*.txt;*.csv|All|*.*", {"Text (*.txt *.csv)", "All (*.*)"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NameFilters(Cp1251(c.filter)), c.expected) << c.filter;
  }
}

TEST_F(WindowTest, DialogShowsTheModesFilterAndReturnsTheChosenFile) {
  const fs::path dir = fs::temp_directory_path() / ("telmo-window-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "export.txt";
  std::ofstream(file) << "x";

  ProgressWindow view;
  QStringList shown_filters;
  bool native = true;
  ModalAnswer<QFileDialog> answer([&](QFileDialog& dialog) {
    shown_filters = dialog.nameFilters();
    native = !dialog.testOption(QFileDialog::DontUseNativeDialog);
    TypeFileName(dialog, file);
  });
  const std::optional<fs::path> chosen = view.ChooseFile(Cp1251("Текстовые файлы|*.txt"));
  EXPECT_EQ(shown_filters, QStringList{QString::fromUtf8("Текстовые файлы (*.txt)")});
  EXPECT_FALSE(native);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(fs::weakly_canonical(*chosen), fs::weakly_canonical(file));

  ModalAnswer<QFileDialog> cancel([](QFileDialog& dialog) { dialog.reject(); });
  EXPECT_EQ(view.ChooseFile(""), std::nullopt);
  fs::remove_all(dir);
}

// Every file kind of IMPORTXML06 is offered by its one entry, Cyrillic names included, and the
// second entry lists every file; a file of another name typed in opens as well. The dialog
// speaks Russian.
TEST_F(WindowTest, DialogOffersEveryFileTheModeReadsAndThenAllFiles) {
  testing::ScratchDir dir("window-dialog");
  const char* const names[] = {"ДОХОД_2НДФЛ_7701_2006.xml",
                               "NO_NDFL2_7701_2020.xml",
                               "NO_NDFL6.2_7701_2021.xml",
                               "no_ndfl2_lower.XML",
                               "other.txt",
                               "Справки.xml"};
  for (const char* name : names) testing::WriteFile(dir.path() / PathFromUtf8(name), "x");
  ProgressWindow view;
  QStringList entries;
  QStringList mode_files;
  QStringList all_files;
  bool typed_name_opens = false;
  QString open_button;
  const fs::path other = dir.path() / "other.txt";
  ModalAnswer<QFileDialog> answer([&](QFileDialog& dialog) {
    entries = dialog.nameFilters();
    dialog.setDirectory(QString::fromStdString(dir.path().string()));
    mode_files = ListedFiles(dialog, dir.path());
    ChooseFilterEntry(dialog, 1);
    all_files = ListedFiles(dialog, dir.path());
    ChooseFilterEntry(dialog, 0);
    auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QPushButton* open = buttons == nullptr ? nullptr : buttons->button(QDialogButtonBox::Open);
    if (open != nullptr) open_button = open->text();
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (name != nullptr) name->setText(QStringLiteral("other.txt"));
    typed_name_opens = open != nullptr && open->isEnabled();
    TypeFileName(dialog, other);
  });
  const std::optional<fs::path> chosen =
      view.ChooseFile(DialogFilter(testing::Mode("IMPORTXML06")));
  EXPECT_EQ(entries,
            (QStringList{QString::fromUtf8("Справки 2-НДФЛ (ДОХОД_2НДФЛ_*.xml NO_NDFL2_*.xml "
                                           "NO_NDFL6.2_*.xml)"),
                         QString::fromUtf8("Все файлы (*.*)")}));
  EXPECT_EQ(mode_files,
            (QStringList{"NO_NDFL2_7701_2020.xml", "NO_NDFL6.2_7701_2021.xml", "no_ndfl2_lower.XML",
                         QString::fromUtf8("ДОХОД_2НДФЛ_7701_2006.xml")}));
  EXPECT_EQ(all_files.size(), 6);
  EXPECT_EQ(open_button, QString::fromUtf8("&Открыть"));
  EXPECT_TRUE(typed_name_opens);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(fs::weakly_canonical(*chosen), fs::weakly_canonical(other));
}

// The dialog's list gives each entry's size, kind and date in Russian, whatever the system's
// locale.
TEST_F(WindowTest, DialogDescribesEntriesInRussian) {
  testing::ScratchDir dir("window-dialog-columns");
  testing::WriteFile(dir.path() / "small.xml", "x");
  testing::WriteFile(dir.path() / "big.xml", std::string(3 * 1024, 'x'));
  testing::WriteFile(dir.path() / "plain", "x");
  fs::create_directory(dir.path() / "folder");
  ProgressWindow view;
  std::map<QString, QStringList> rows;  // name: size, kind, date
  ModalAnswer<QFileDialog> answer([&](QFileDialog& dialog) {
    dialog.setDirectory(QString::fromStdString(dir.path().string()));
    ChooseFilterEntry(dialog, 1);
    ListedFiles(dialog, dir.path());
    QAbstractItemModel* proxy = dialog.proxyModel();
    auto* model = qobject_cast<QFileSystemModel*>(dialog.proxyModel()->sourceModel());
    const QModelIndex shown = dialog.proxyModel()->mapFromSource(
        model->index(QString::fromStdString(dir.path().string())));
    for (int row = 0; row < proxy->rowCount(shown); ++row) {
      QStringList columns;
      for (int column = 1; column <= 3; ++column)
        columns << proxy->index(row, column, shown).data().toString();
      rows[proxy->index(row, 0, shown).data().toString()] = columns;
    }
    static_cast<QDialog&>(dialog).reject();
  });
  view.ChooseFile(DialogFilter(testing::Mode("IMPORTXML06")));
  const QString today = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
  const struct {
    const char* name;
    const char* size;
    const char* kind;
  } cases[] = {{"small.xml", "1 Б", "Файл XML"},
               {"big.xml", "3,00 кБ", "Файл XML"},
               {"plain", "1 Б", "Файл"},
               {"folder", "", "Папка"}};
  for (const auto& expected : cases) {
    SCOPED_TRACE(expected.name);
    const QStringList columns = rows[QString::fromUtf8(expected.name)];
    ASSERT_EQ(columns.size(), 3);
    EXPECT_EQ(columns[0], QString::fromUtf8(expected.size));
    EXPECT_EQ(columns[1], QString::fromUtf8(expected.kind));
    EXPECT_TRUE(columns[2].startsWith(today)) << columns[2].toStdString();
  }
}

// Every sample input is listed by its mode's first dialog entry, among the sample inputs.
TEST_F(WindowTest, EachModesDialogListsItsSampleInputs) {
  const fs::path samples = fs::path(TELMO_SOURCE_DIR) / "samples" / "input";
  for (const testing::SampleRun& sample : testing::SampleRuns()) {
    SCOPED_TRACE(sample.mode + " " + sample.file);
    ProgressWindow view;
    QStringList listed;
    ModalAnswer<QFileDialog> answer([&](QFileDialog& dialog) {
      dialog.setDirectory(QString::fromStdString(samples.string()));
      listed = ListedFiles(dialog, samples);
      dialog.reject();
    });
    view.ChooseFile(DialogFilter(testing::Mode(sample.mode)));
    EXPECT_TRUE(listed.contains(QString::fromUtf8(sample.file))) << listed.join(' ').toStdString();
  }
}

TEST_F(WindowTest, NameFilterMatchesItsPatternsWhateverTheLetters) {
  struct Case {
    const char* entry;
    const char* name;
    bool shown;
  };
  const Case cases[] = {
      {"Справки (ДОХОД_2НДФЛ_*.xml NO_NDFL2_*.xml)", "ДОХОД_2НДФЛ_1.xml", true},
      {"Справки (ДОХОД_2НДФЛ_*.xml NO_NDFL2_*.xml)", "доход_2ндфл_1.XML", true},
      {"Справки (ДОХОД_2НДФЛ_*.xml NO_NDFL2_*.xml)", "NO_NDFL2_x.xml", true},
      {"Справки (ДОХОД_2НДФЛ_*.xml NO_NDFL2_*.xml)", "NO_NDFL6.2_x.xml", false},
      {"Справки (ДОХОД_2НДФЛ_*.xml NO_NDFL2_*.xml)", "ДОХОД_2НДФЛ_1.xml.bak", false},
      // "?\?" is "??" written so that no compiler reads a trigraph in it.
      {"Файлы анкет (*00.0?\?)", "ank00.001", true},
      {"Файлы анкет (*00.0?\?)", "ank00.01", false},
      {"Все файлы (*.*)", "README", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NameFilterMatches(QString::fromUtf8(c.entry), QString::fromUtf8(c.name)), c.shown)
        << c.entry << " " << c.name;
  }
}

TEST_F(WindowTest, MessageIsAnInformationBoxWithOneOkButton) {
  ProgressWindow view;
  view.SetVisible(true);
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttons = 0;
  ModalAnswer<QMessageBox> answer([&](QMessageBox& box) {
    text = box.text();
    icon = box.icon();
    buttons = static_cast<int>(box.buttons().size());
    box.button(QMessageBox::Ok)->click();
  });
  view.ShowMessage(Cp1251("Добавлено 3 строк"));
  EXPECT_EQ(text, QString::fromUtf8("Добавлено 3 строк"));
  EXPECT_EQ(icon, QMessageBox::Information);
  EXPECT_EQ(buttons, 1);
}

TEST_F(WindowTest, ErrorBoxIsCritical) {
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  ModalAnswer<QMessageBox> answer([&](QMessageBox& box) {
    text = box.text();
    icon = box.icon();
    box.button(QMessageBox::Ok)->click();
  });
  ShowErrorBox("не удаётся открыть файл 'x.txt': нет такого файла или папки");
  EXPECT_EQ(text, QString::fromUtf8("не удаётся открыть файл 'x.txt': нет такого файла или папки"));
  EXPECT_EQ(icon, QMessageBox::Critical);
}

// A run that ends before it converts, in a folder that is no archive or at a table that cannot
// be created, shows one error box and no count box, with exit code 1.
TEST_F(WindowTest, RefusedRunShowsOneErrorBoxAndNoCount) {
  testing::TempArchive archive;
  const fs::path input = archive.dir() / "statements.xml";
  testing::WriteFile(input, "<?xml version=\"1.0\"?>\r\n<File></File>\r\n");
  fs::remove_all(archive.File("main"));
  testing::ScratchDir not_an_archive("window-no-archive");
  const std::vector<std::pair<fs::path, QString>> cases = {
      {archive.dir(),
       QString::fromUtf8("Не могу создать таблицу zdox0501.dbf! Нет файла структуры")},
      {not_an_archive.path(), QString::fromUtf8("не архив TELMO")},
  };
  for (const auto& [folder, text] : cases) {
    SCOPED_TRACE(text.toStdString());
    std::vector<QString> boxes;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        TypeFileName(*dialog, input);
      } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        boxes.push_back(box->text());
        box->button(QMessageBox::Ok)->click();
      }
    });
    answer.start(10);
    EXPECT_EQ(RunInWindow(testing::Mode("IMPORTXML"), folder), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].contains(text)) << boxes[0].toStdString();
  }
  EXPECT_TRUE(fs::is_empty(not_an_archive.path()));
}

TEST_F(WindowTest, WholeRunWithDialogAndClosingMessage) {
  const fs::path dir = fs::temp_directory_path() / ("telmo-window-run-" + std::to_string(getpid()));
  fs::create_directories(dir / "main");  // an archive folder, without settings
  const fs::path file = dir / "export.txt";
  std::ofstream(file, std::ios::binary) << "__________\r\n__________\r\n";

  Program program = LoadProgram(dir);
  ProgressWindow view;
  ModalAnswer<QFileDialog> choose([&](QFileDialog& dialog) { TypeFileName(dialog, file); });
  QString message;
  bool window_shown_normal = false;
  ModalAnswer<QMessageBox> close_message([&](QMessageBox& box) {
    message = box.text();
    window_shown_normal = view.window().isVisible() && !view.window().isMinimized();
    box.button(QMessageBox::Ok)->click();
  });
  RunImportMode(testing::Mode("KOMPAS2QUICKSALES"), view, program);
  // The empty company makes a second line: more CRM lines than companies.
  EXPECT_EQ(message.section('\n', 0, 0), QString::fromUtf8("Добавлено 1 строк"));
  EXPECT_TRUE(window_shown_normal);
  EXPECT_FALSE(view.window().isVisible());
  EXPECT_EQ(view.bar().maximum(), 2);
  EXPECT_EQ(view.bar().value(), 2);
  fs::remove_all(dir);
}

TEST_F(WindowTest, WordsAfterTheModeWordAreIgnoredSilently) {
  testing::BareArchive archive("window-words");
  const fs::path input = archive / "export.txt";
  testing::WriteFile(input, testing::In1251("__________\r\nНазвание: Альфа\r\n__________\r\n"));
  // Whole command lines, as the archive's menus or a script start the program.
  const std::vector<std::vector<std::string>> commands = {
      {"telmo-import", "KOMPAS2QUICKSALES", "EXTRA", "--archive", archive.path().string(),
       "C:\\TELMO\\"},
      {"telmo-import", "KOMPAS2QUICKSALES", "--bogus", "--archive=" + archive.path().string(), "-x",
       "--bogus=1"},
  };
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(::testing::PrintToString(command));
    fs::remove(archive / "CRM.txt");
    ModalAnswer<QFileDialog> choose([&](QFileDialog& dialog) { TypeFileName(dialog, input); });
    QString message;
    ModalAnswer<QMessageBox> close_message([&](QMessageBox& box) {
      message = box.text();
      box.button(QMessageBox::Ok)->click();
    });
    const CapturedStandardError errors;
    EXPECT_EQ(RunCommand(command), 0);
    // The one box is the closing message: no error box, and no warning line either.
    EXPECT_EQ(message, QString::fromUtf8("Добавлено 1 строк"));
    EXPECT_EQ(errors.text(), "");
    EXPECT_NE(testing::ReadFile(archive / "CRM.txt").find(Cp1251("Альфа\t")), std::string::npos);
  }
}

// The close button and "Отмена" both ask once; a stop confirmed ends the run with exit code 1,
// no error box, and every file of the archive as it was.
TEST_F(WindowTest, AStoppedRunLeavesTheArchiveAsItWas) {
  for (const bool by_close_button : {true, false}) {
    SCOPED_TRACE(by_close_button ? "close button" : "Отмена");
    testing::TempArchive archive;
    const fs::path input = archive.dir() / "export.txt";
    std::string text;
    for (int i = 0; i < 2000; ++i) text += testing::In1251("__________\r\nНазвание: Альфа\r\n");
    testing::WriteFile(input, text);
    const std::map<std::string, std::string> before = testing::FilesBelow(archive.dir());

    std::vector<QString> boxes;
    std::vector<QString> buttons;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        // The stop is asked as soon as the window handles input, while the run reads.
        QWidget* progress = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
          if (top->windowTitle() == QString::fromUtf8("Чтение файла...")) progress = top;
        }
        ASSERT_NE(progress, nullptr);
        QMetaObject::invokeMethod(
            progress,
            [progress, by_close_button] {
              if (by_close_button) {
                progress->close();
              } else if (auto* cancel = progress->findChild<QPushButton*>()) {
                cancel->click();
              }
            },
            Qt::QueuedConnection);
        TypeFileName(*dialog, input);
      } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        boxes.push_back(box->text());
        for (QAbstractButton* button : box->buttons()) buttons.push_back(button->text());
        QAbstractButton* yes = box->button(QMessageBox::Yes);
        (yes != nullptr ? yes : box->button(QMessageBox::Ok))->click();
      }
    });
    answer.start(5);
    const int exit_code = RunInWindow(testing::Mode("KOMPAS2QUICKSALES"), archive.dir());
    answer.stop();

    EXPECT_EQ(exit_code, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], QString::fromUtf8("Прервать загрузку? Таблицы останутся прежними."));
    EXPECT_EQ(buttons.size(), 2u);
    EXPECT_TRUE(std::find(buttons.begin(), buttons.end(), QString::fromUtf8("&Да")) !=
                buttons.end());
    std::map<std::string, std::string> after = testing::FilesBelow(archive.dir());
    std::erase_if(after,
                  [](const auto& file) { return file.first.ends_with(FolderLock::kFileName); });
    EXPECT_EQ(after, before);
  }
}

TEST_F(WindowTest, FailingDiskGivesOneErrorBoxNotOnePerRecord) {
#ifdef _WIN32
  GTEST_SKIP() << "a file-size limit that fails writes part-way needs POSIX setrlimit";
#else
  testing::TempArchive archive;
  const fs::path input = archive.dir() / "ank00.001";
  const std::string sample =
      testing::ReadFile(fs::path(TELMO_SOURCE_DIR) / "samples/input/ank00.001");
  const size_t header_end = sample.find("\r\n5,");
  const size_t line_end = sample.find("\r\n", header_end + 2);
  std::string text = sample.substr(0, header_end + 2);
  for (int i = 0; i < 3000; ++i) text += sample.substr(header_end + 2, line_end - header_end);
  testing::WriteFile(input, text);

  std::vector<QString> boxes;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
      TypeFileName(*dialog, input);
    } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      boxes.push_back(box->text());
      icon = box->icon();
      box->button(QMessageBox::Ok)->click();
    }
  });
  answer.start(10);

  // Writes past 192 KiB fail as on a full disk, for this process only and until restored.
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  const auto old_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit limit = old_limit;
  limit.rlim_cur = 192 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const int exit_code = RunInWindow(testing::Mode("ANK2DBF"), archive.dir());
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);

  EXPECT_EQ(exit_code, 1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_TRUE(boxes[0].contains(QString::fromUtf8("файл превысил допустимый размер")))
      << boxes[0].toStdString();
  // The failed run wrote nothing: no table of it, and none of its temporary files, is left.
  EXPECT_FALSE(fs::exists(archive.File("Post_box/ZSPI0501.DBF")));
  for (const auto& entry : fs::directory_iterator(archive.dir() / "Post_box"))
    EXPECT_EQ(entry.path().filename(), "telmo-import.lock");
#endif
}

}  // namespace
}  // namespace telmo
