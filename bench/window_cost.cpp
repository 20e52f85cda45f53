// The processor time of one conversion in the window against the same conversion in batch mode:
//
//     scripts/on-display.sh build/bench/window_cost MODE INPUT ARCHIVE [ROUNDS]
//
// Runs the batch run and the window run (its dialog answered with INPUT and its closing message
// with OK as soon as they are shown) in turn, ROUNDS times (3 unless given), into ARCHIVE, and
// prints the least processor time of each, all threads of the process counted (getrusage), and
// their ratio.
#include <sys/resource.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "app/batch_view.h"
#include "app/modes.h"
#include "app/qt/progress_window.h"

namespace {

double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Measure(const std::function<int()>& run) {
  const double start = ProcessorSeconds();
  if (run() != 0) {
    std::fprintf(stderr, "window_cost: the run failed\n");
    std::exit(1);
  }
  return ProcessorSeconds() - start;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: window_cost MODE INPUT ARCHIVE [ROUNDS]\n");
    return 2;
  }
  const telmo::ImportMode* mode = telmo::ModeFromWord(argv[1]);
  if (mode == nullptr) {
    std::fprintf(stderr, "window_cost: no mode %s\n", argv[1]);
    return 2;
  }
  const std::filesystem::path input = std::filesystem::absolute(argv[2]);
  const std::filesystem::path archive = argv[3];
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 3;
  QApplication application(argc, argv);

  // Answers the dialog and the closing message of the window run.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
      dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
          ->setText(QString::fromStdString(input.string()));
      static_cast<QDialog*>(dialog)->accept();
    } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      box->button(QMessageBox::Ok)->click();
    }
  });
  answer.start(20);

  double batch = 1e9;
  double window = 1e9;
  for (int round = 0; round < rounds; ++round) {
    batch = std::min(batch, Measure([&] { return telmo::RunBatch(*mode, input, archive); }));
    window = std::min(window, Measure([&] { return telmo::RunInWindow(*mode, archive); }));
  }
  std::printf("batch %.3f s, window %.3f s of processor time: %.3f times\n", batch, window,
              window / batch);
  return 0;
}
