// What a front-end does for a run: the progress bar, the window's state and visibility, message
// boxes and the file-open dialog. The Qt window and the batch front-end implement it; converters
// reach it only through the run object (run/run.h).
#pragma once

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace telmo {

struct AccountRecord;

enum class WindowState { kMinimized, kNormal };

// A run's progress count fitted to a bar control's int range: `value` is the position held
// within [0, maximum], `range` at least 1 (an empty file shows an empty bar, never a busy one);
// counts beyond int are scaled down alike.
struct BarScale {
  int range = 1;
  int value = 0;

  static BarScale Of(int64_t maximum, int64_t position) {
    const int64_t top = std::max<int64_t>(maximum, 1);
    const int64_t held = std::clamp<int64_t>(position, 0, std::max<int64_t>(maximum, 0));
    const int64_t scale = top / INT_MAX + 1;
    return {static_cast<int>(top / scale), static_cast<int>(held / scale)};
  }
};

// The time a run still needs, as the progress texts say it (1251): "осталось 45 с",
// "осталось 3 мин 05 с", "осталось 1 ч 20 мин".
std::string TimeLeftText(int64_t seconds);

// All texts are Windows-1251.
class RunView {
 public:
  virtual ~RunView() = default;
  virtual void SetProgressMaximum(int64_t maximum) = 0;
  virtual void SetProgressPosition(int64_t position) = 0;
  virtual void SetWindowState(WindowState state) = 0;
  virtual void SetVisible(bool visible) = 0;
  // An information box with one OK button (batch: one line on standard output).
  virtual void ShowMessage(std::string_view text) = 0;
  // The file-open dialog with a "description|pattern" filter (empty: all files); nullopt when
  // cancelled.
  virtual std::optional<std::filesystem::path> ChooseFile(std::string_view filter) = 0;
  virtual void Close() = 0;
  // The run has created or replaced this table or text file (called once per creation).
  virtual void FileWritten(const std::filesystem::path& /*file*/) {}
  // The start found what a killed run had left in an output folder and finished or discarded
  // it, as `text` says (a message box; batch: one line on standard error).
  virtual void Recovered(std::string_view text) { ShowMessage(text); }
  // The run object is being freed, after a normal end or an error; this is its account.
  virtual void Accounted(const AccountRecord& /*account*/) {}
  // The run object is freed, after a normal end or an error, having added `added` records.
  virtual void RunEnded(int64_t /*added*/) {}
};

// A window whose progress is a bar with a status line under it (the file's name, the percentage
// and, once it can be told, the time left) and a way for the user to stop the run. The count
// moves with every line, but the window is updated only a few dozen times a second: the clock is
// read once every kLinesPerClockRead lines, and the window is updated when kUpdateInterval has
// passed since its last update. Each update also handles the input waiting for the window; when
// the user asked to stop and confirms it, the update throws Error (kCancelled), which ends the
// run before anything is committed.
class ProgressView : public RunView {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  static constexpr int kLinesPerClockRead = 64;
  static constexpr std::chrono::milliseconds kUpdateInterval{40};
  // The time left is told once the run has read this long: before, the rate says little.
  static constexpr std::chrono::seconds kQuietTime{3};

  explicit ProgressView(Clock clock = std::chrono::steady_clock::now) : clock_(std::move(clock)) {}

  void SetProgressMaximum(int64_t maximum) final;
  void SetProgressPosition(int64_t position) final;
  std::optional<std::filesystem::path> ChooseFile(std::string_view filter) final;
  // Shows the count as it is now, whatever the time (before a box, at the end of a run).
  void ShowCurrentProgress();
  // The status line for the count as it is at `now` (1251): "FILE: 42 %", with
  // ", осталось ..." once kQuietTime has passed since the maximum was set.
  std::string StatusText(std::chrono::steady_clock::time_point now) const;

 protected:
  // The file-open dialog (ChooseFile).
  virtual std::optional<std::filesystem::path> AskForFile(std::string_view filter) = 0;
  // Gives the controls the bar's range and position and the status line (1251), and paints them
  // when the window is shown.
  virtual void ShowProgress(const BarScale& bar, const std::string& status_1251) = 0;
  // Handles the input waiting for the window. True when the user has asked to stop the run (the
  // window's close button or its "Отмена" button) since the last call.
  virtual bool StopAsked() = 0;
  // Asks `question_1251` with the buttons yes and no; true for yes.
  virtual bool Confirm(const std::string& question_1251) = 0;

 private:
  void Update(std::chrono::steady_clock::time_point now);

  Clock clock_;
  std::string file_name_;  // the chosen file's name (1251)
  int64_t maximum_ = 100;
  int64_t position_ = 0;
  int lines_to_clock_read_ = kLinesPerClockRead;
  std::chrono::steady_clock::time_point updated_at_{};  // the last update of the window
  // The rate is counted from here: the time the maximum was set, and the position then.
  std::chrono::steady_clock::time_point rate_start_{};
  int64_t rate_start_position_ = 0;
};

}  // namespace telmo
