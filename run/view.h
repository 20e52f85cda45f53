// What a front-end does for a run: the progress bar, the window's state and visibility, message
// boxes and the file-open dialog. The Qt window and the batch front-end implement it; converters
// reach it only through the run object (run/run.h).
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <optional>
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
  // The filled pixels of a bar `width` pixels wide: what decides whether it must be repainted.
  int FilledWidth(int width) const {
    return static_cast<int>(static_cast<int64_t>(value) * width / range);
  }
};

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

// A window whose progress is one bar control: it keeps the count and its maximum, sets the
// control on every change, and has the bar painted at once only when its filled part grows or
// shrinks by a pixel, so that a run of many lines costs few paints.
class BarView : public RunView {
 public:
  void SetProgressMaximum(int64_t maximum) final {
    maximum_ = maximum;
    UpdateBar();
  }
  void SetProgressPosition(int64_t position) final {
    position_ = position;
    UpdateBar();
  }

 protected:
  // Gives the control its range and position.
  virtual void SetBar(const BarScale& bar) = 0;
  // The bar's width in pixels.
  virtual int BarWidth() const = 0;
  // Paints the bar now, when the window is shown.
  virtual void PaintBar() = 0;

 private:
  void UpdateBar() {
    const BarScale bar = BarScale::Of(maximum_, position_);
    SetBar(bar);
    const int width = bar.FilledWidth(BarWidth());
    if (width == drawn_width_) return;
    drawn_width_ = width;
    PaintBar();
  }

  int64_t maximum_ = 100;
  int64_t position_ = 0;
  int drawn_width_ = -1;  // pixels of the bar's filled part as last painted
};

}  // namespace telmo
