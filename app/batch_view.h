// The batch front-end: no window and no dialog. The input file is given on the command line and
// stands for the file chosen in the dialog; every message box text is printed to standard output
// in UTF-8, one per line, in the order the window would show them; a progress bar with the rate
// and the time left is drawn on standard error only when that is a terminal, redrawn at most ten
// times a second. The view also keeps what the run did, for the run summary.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/import_run.h"
#include "run/run_account.h"
#include "run/view.h"

namespace telmo {

class BatchView : public RunView {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // `progress` is the terminal the bar is drawn on, or null for no bar; `clock` times the bar's
  // rate and redraws (the steady clock unless given).
  BatchView(std::filesystem::path input, std::ostream& out, std::FILE* progress,
            Clock clock = std::chrono::steady_clock::now);

  void SetProgressMaximum(int64_t maximum) override;
  void SetProgressPosition(int64_t position) override;
  void SetWindowState(WindowState) override {}
  void SetVisible(bool) override {}
  void ShowMessage(std::string_view text) override;
  std::optional<std::filesystem::path> ChooseFile(std::string_view filter) override;
  void Close() override { EndProgress(); }
  void FileWritten(const std::filesystem::path& file) override;
  void Recovered(std::string_view text) override;
  void Accounted(const AccountRecord& account) override { account_ = account; }
  void RunEnded(int64_t added) override { added_ = added; }

  // Ends the bar's line on the terminal, if one was drawn, showing the last position.
  void EndProgress();

  // What the run did: the messages shown (UTF-8), the tables and text files written (each once,
  // in the order first written) and the added count.
  const std::vector<std::string>& messages() const { return messages_; }
  const std::vector<std::filesystem::path>& written() const { return written_; }
  // What the start found that killed runs had left, and did with it (UTF-8).
  const std::vector<std::string>& recovered() const { return recovered_; }
  int64_t added() const { return added_; }
  // The run's account (run/run_account.h), once the run has ended.
  const AccountRecord& account() const { return account_; }

 private:
  // Draws the bar when its text changed and (unless `final`) a tenth of a second has passed
  // since the last drawing.
  void DrawProgress(bool final = false);
  std::string ProgressText(std::chrono::steady_clock::time_point now) const;

  std::filesystem::path input_;
  std::ostream& out_;
  std::FILE* progress_;
  Clock clock_;
  int64_t maximum_ = 100;
  int64_t position_ = 0;
  // The bar's rate is counted from here: the time the maximum was set, and the position then.
  std::chrono::steady_clock::time_point rate_start_;
  int64_t rate_start_position_ = 0;
  std::optional<std::chrono::steady_clock::time_point> drawn_at_;  // the last drawing
  std::string drawn_;  // the text on the terminal line, empty when no bar is on it
  std::vector<std::string> messages_;
  std::vector<std::filesystem::path> written_;
  std::vector<std::string> recovered_;
  int64_t added_ = 0;
  AccountRecord account_;
};

// One batch run: start-up for `archive_dir`, then the mode on `input`. Returns the exit code: 0,
// or 1 after printing the error that ended the run on one line of standard error. An input that
// is missing or no regular file (a folder, a device, a pipe) ends the run before anything is
// written. With a `summary_file`, the run summary is written there at the end, also after an
// error; a summary that could not be written (its folder missing or unwritable, a folder of its
// name) is refused before the run begins, with one line and no summary; one that fails all the
// same at the end is an error of its own. Every file of the run, the summary included, is
// reached through `files` (a test passes its own).
int RunBatch(const ImportMode& mode, const std::filesystem::path& input,
             const std::filesystem::path& archive_dir,
             const std::optional<std::filesystem::path>& summary_file = std::nullopt,
             platform::FileSystem& files = platform::SystemFileSystem());

}  // namespace telmo
