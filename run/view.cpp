/*
 * Turns a run's line count into occasional window updates and gives the user a point at which to
 * stop it. Position calls store the count and now and then read the clock; once an update is due,
 * Update paints the bar and status line, then polls for a stop. A confirmed stop leaves as an
 * exception through whichever progress call triggered the update. ShowCurrentProgress paints the
 * same way but does not poll.
 */
#include "run/view.h"

#include <cstdio>

#include "platform/error.h"
#include "text/codepage.h"
#include "text/path_text.h"

namespace telmo {

// The smaller unit is cut, not rounded: 3725 s gives 1 h 02 min.
std::string TimeLeftText(int64_t seconds) {
  char text[64];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "осталось %lld ч %02lld мин",
                  static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60));
  } else if (seconds >= 60) {
    std::snprintf(text, sizeof text, "осталось %lld мин %02lld с",
                  static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "осталось %lld с", static_cast<long long>(seconds));
  }
  return Cp1251FromUtf8(text);
}

void ProgressView::SetProgressMaximum(int64_t maximum) {
  maximum_ = maximum;
  const std::chrono::steady_clock::time_point now = clock_();
  rate_start_ = now;
  // The position is not reset here, so lines counted earlier must stay out of the rate.
  rate_start_position_ = position_;
  Update(now);
}

void ProgressView::SetProgressPosition(int64_t position) {
  position_ = position;
  // Calls 1 to 63 end here with the position already stored; the 64th reads the clock.
  if (--lines_to_clock_read_ > 0) return;
  lines_to_clock_read_ = kLinesPerClockRead;
  const std::chrono::steady_clock::time_point now = clock_();
  if (now - updated_at_ >= kUpdateInterval) Update(now);
}

std::optional<std::filesystem::path> ProgressView::ChooseFile(std::string_view filter) {
  std::optional<std::filesystem::path> chosen = AskForFile(filter);
  // A cancelled dialog keeps the earlier name.
  if (chosen) file_name_ = PathTo1251(chosen->filename());
  return chosen;
}

void ProgressView::ShowCurrentProgress() {
  const std::chrono::steady_clock::time_point now = clock_();
  updated_at_ = now;
  ShowProgress(BarScale::Of(maximum_, position_), StatusText(now));
}

std::string ProgressView::StatusText(std::chrono::steady_clock::time_point now) const {
  const int64_t maximum = std::max<int64_t>(maximum_, 0);
  // std::clamp needs an upper bound not below 0, hence the raised maximum.
  const int64_t position = std::clamp<int64_t>(position_, 0, maximum);
  // Division truncates: 199 of 200 shows 99 %, so 100 means the maximum is reached.
  const int percent = maximum > 0 ? static_cast<int>(position * 100 / maximum) : 0;
  std::string text = file_name_.empty() ? std::string() : file_name_ + ": ";
  text += std::to_string(percent) + " %";
  const std::chrono::duration<double> elapsed = now - rate_start_;
  // Gives 0, not a negative count, when the position has fallen below its start.
  const int64_t done = position - std::min(rate_start_position_, position);
  if (elapsed >= kQuietTime && done > 0) {
    const double per_second = done / elapsed.count();
    // With 250 of 1000 lines done in 5 s, the rate is 50 and 15 s are left.
    const auto left = static_cast<int64_t>((maximum - position) / per_second + 0.5);
    // The last lines read, the tables are written: a time left of 0 would say the run is over.
    if (left > 0) text += ", " + TimeLeftText(left);
  }
  return text;
}

void ProgressView::Update(std::chrono::steady_clock::time_point now) {
  updated_at_ = now;
  ShowProgress(BarScale::Of(maximum_, position_), StatusText(now));
  if (!StopAsked()) return;
  static const std::string question = Cp1251("Прервать загрузку? Таблицы останутся прежними.");
  if (Confirm(question)) throw Error::Cancelled("загрузка прервана: таблицы остались прежними");
  // The user goes on: the next update comes an interval after the answer.
  updated_at_ = clock_();
}

}  // namespace telmo
