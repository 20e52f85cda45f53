// The batch front-end: no window and no dialog. The input file is given on the command line and
// stands for the file chosen in the dialog; every message box text is printed to standard output
// in UTF-8, one per line, in the order the window would show them; a progress bar is drawn on
// standard error only when that is a terminal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>

#include "app/import_run.h"
#include "run/view.h"

namespace telmo {

class BatchView : public RunView {
 public:
  // `progress` is the terminal the bar is drawn on, or null for no bar.
  BatchView(std::filesystem::path input, std::ostream& out, std::FILE* progress);

  void SetProgressMaximum(int64_t maximum) override;
  void SetProgressPosition(int64_t position) override;
  void SetWindowState(WindowState) override {}
  void SetVisible(bool) override {}
  void ShowMessage(std::string_view text) override;
  std::optional<std::filesystem::path> ChooseFile(std::string_view filter) override;
  void Close() override { EndProgress(); }

  // Ends the bar's line on the terminal, if one was drawn.
  void EndProgress();

 private:
  void DrawProgress();

  std::filesystem::path input_;
  std::ostream& out_;
  std::FILE* progress_;
  int64_t maximum_ = 100;
  int64_t position_ = 0;
  int drawn_filled_ = -1;  // bar cells drawn, -1 when no bar is on the line
  int drawn_percent_ = -1;
};

// One batch run: start-up for `archive_dir`, then the mode on `input`. Returns the exit code: 0,
// or 1 after printing the error that ended the run on one line of standard error.
int RunBatch(ImportMode mode, const std::filesystem::path& input,
             const std::filesystem::path& archive_dir);

}  // namespace telmo
