// Fitting a run's progress count to a bar control's int range, and the window's progress: how
// often it is updated, what its status line says, and a stop asked by the user.
#include "run/view.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <utility>

#include "platform/error.h"
#include "text/codepage.h"

namespace telmo {
namespace {

TEST(BarScaleTest, PositionIsHeldWithinTheMaximumAndFitsAnInt) {
  struct Case {
    int64_t maximum;
    int64_t position;
    int range;
    int value;
  };
  const int64_t huge = int64_t{5} * INT_MAX;
  const Case cases[] = {
      {10, 4, 10, 4},
      {10, 12, 10, 10},  // beyond the maximum: the bar stays full
      {10, -3, 10, 0},
      {0, 0, 1, 0},  // an empty file: an empty bar, never a busy indicator
      {0, 5, 1, 0},
      {-7, 2, 1, 0},
      {INT_MAX - 1, 7, INT_MAX - 1, 7},  // fits an int as it is
      {huge, huge, static_cast<int>(huge / 6), static_cast<int>(huge / 6)},
      {huge, huge / 2, static_cast<int>(huge / 6), static_cast<int>(huge / 2 / 6)},
  };
  for (const Case& c : cases) {
    const BarScale bar = BarScale::Of(c.maximum, c.position);
    EXPECT_EQ(bar.range, c.range) << c.maximum << " " << c.position;
    EXPECT_EQ(bar.value, c.value) << c.maximum << " " << c.position;
  }
}

TEST(TimeLeftTextTest, SecondsMinutesHours) {
  EXPECT_EQ(Utf8From1251(TimeLeftText(0)), "осталось 0 с");
  EXPECT_EQ(Utf8From1251(TimeLeftText(45)), "осталось 45 с");
  EXPECT_EQ(Utf8From1251(TimeLeftText(185)), "осталось 3 мин 05 с");
  EXPECT_EQ(Utf8From1251(TimeLeftText(4800)), "осталось 1 ч 20 мин");
}

// A window that records its updates, on a clock the test moves.
class RecordingView : public ProgressView {
 public:
  explicit RecordingView(std::chrono::steady_clock::time_point* now)
      : ProgressView([now] { return *now; }) {}

  void SetWindowState(WindowState) override {}
  void SetVisible(bool) override {}
  void ShowMessage(std::string_view) override {}
  void Close() override {}

  int updates = 0;
  BarScale bar;
  std::string status;  // UTF-8
  bool stop = false;
  bool confirm = false;
  int questions = 0;

 private:
  std::optional<std::filesystem::path> AskForFile(std::string_view) override {
    return std::filesystem::path("dir") / "input.xml";
  }
  void ShowProgress(const BarScale& shown, const std::string& status_1251) override {
    ++updates;
    bar = shown;
    status = Utf8From1251(status_1251);
  }
  bool StopAsked() override { return std::exchange(stop, false); }
  bool Confirm(const std::string& question_1251) override {
    ++questions;
    EXPECT_EQ(Utf8From1251(question_1251), "Прервать загрузку? Таблицы останутся прежними.");
    return confirm;
  }
};

TEST(ProgressViewTest, UpdatesAFewDozenTimesASecondNotPerLine) {
  std::chrono::steady_clock::time_point now{};
  RecordingView view(&now);
  view.SetProgressMaximum(1'000'000);
  EXPECT_EQ(view.updates, 1);
  // A million lines over ten seconds.
  for (int64_t line = 1; line <= 1'000'000; ++line) {
    now += std::chrono::microseconds(10);
    view.SetProgressPosition(line);
  }
  EXPECT_GE(view.updates, 200);
  EXPECT_LE(view.updates, 10'000 / 40 + 2);
  view.ShowCurrentProgress();
  EXPECT_EQ(view.bar.value, 1'000'000);
  EXPECT_EQ(view.bar.range, 1'000'000);
}

TEST(ProgressViewTest, StatusNamesTheFileThePercentageAndLaterTheTimeLeft) {
  std::chrono::steady_clock::time_point now{};
  RecordingView view(&now);
  ASSERT_TRUE(view.ChooseFile("").has_value());
  view.SetProgressMaximum(1000);
  EXPECT_EQ(view.status, "input.xml: 0 %");
  now += std::chrono::seconds(2);
  for (int64_t line = 1; line <= 200; ++line) view.SetProgressPosition(line);
  view.ShowCurrentProgress();
  // Two seconds in: too early to tell the time left.
  EXPECT_EQ(view.status, "input.xml: 20 %");
  now += std::chrono::seconds(2);
  for (int64_t line = 201; line <= 400; ++line) view.SetProgressPosition(line);
  view.ShowCurrentProgress();
  // 400 lines in 4 seconds, 600 left.
  EXPECT_EQ(view.status, "input.xml: 40 %, осталось 6 с");
}

TEST(ProgressViewTest, AStopConfirmedEndsTheRunAndOneDeclinedGoesOn) {
  std::chrono::steady_clock::time_point now{};
  RecordingView view(&now);
  view.SetProgressMaximum(1000);
  view.stop = true;
  now += std::chrono::seconds(1);
  for (int64_t line = 1; line <= ProgressView::kLinesPerClockRead; ++line) {
    view.SetProgressPosition(line);
  }
  EXPECT_EQ(view.questions, 1);
  view.stop = true;
  view.confirm = true;
  now += std::chrono::seconds(1);
  try {
    for (int64_t line = 1; line <= ProgressView::kLinesPerClockRead; ++line) {
      view.SetProgressPosition(100 + line);
    }
    ADD_FAILURE() << "the confirmed stop did not end the run";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), ErrorKind::kCancelled);
  }
  EXPECT_EQ(view.questions, 2);
}

}  // namespace
}  // namespace telmo
