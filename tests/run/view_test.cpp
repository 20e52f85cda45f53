// Fitting a run's progress count to a bar control's int range.
#include "run/view.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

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

TEST(BarScaleTest, FilledWidthIsTheValuesShareOfTheBar) {
  EXPECT_EQ(BarScale::Of(10, 0).FilledWidth(435), 0);
  EXPECT_EQ(BarScale::Of(10, 5).FilledWidth(435), 217);
  EXPECT_EQ(BarScale::Of(10, 10).FilledWidth(435), 435);
  EXPECT_EQ(BarScale::Of(int64_t{5} * INT_MAX, int64_t{5} * INT_MAX).FilledWidth(435), 435);
}

}  // namespace
}  // namespace telmo
