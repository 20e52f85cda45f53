// The batch front-end's progress bar on a terminal: rate and time left, at most ten drawings a
// second, the last position drawn when the run ends.
#include "app/batch_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

namespace telmo {
namespace {

using namespace std::chrono_literals;
using Time = std::chrono::steady_clock::time_point;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Everything written to `file` so far.
std::string Contents(std::FILE* file) {
  std::fflush(file);
  const long size = std::ftell(file);
  std::string text(static_cast<size_t>(size), '\0');
  std::rewind(file);
  text.resize(std::fread(text.data(), 1, text.size(), file));
  std::fseek(file, 0, SEEK_END);
  return text;
}

size_t Count(const std::string& text, char c) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), c));
}

class BatchViewTest : public ::testing::Test {
 protected:
  BatchViewTest()
      : terminal_(std::tmpfile()),
        view_("in.txt", out_, terminal_.get(), [this] { return now_; }) {}

  std::unique_ptr<std::FILE, FileCloser> terminal_;
  std::ostringstream out_;
  Time now_{};
  BatchView view_;
};

TEST_F(BatchViewTest, ShowsRateAndTimeLeft) {
  view_.SetProgressMaximum(1000);
  EXPECT_NE(Contents(terminal_.get()).find("  0 %  -- строк/с\033[K"), std::string::npos)
      << Contents(terminal_.get());
  now_ += 2s;
  view_.SetProgressPosition(500);
  const std::string text = Contents(terminal_.get());
  EXPECT_NE(text.find("\r[####################....................]  50 %  250 строк/с  осталось 2 с"),
            std::string::npos)
      << text;
}

TEST_F(BatchViewTest, DrawsAtMostTenTimesASecond) {
  view_.SetProgressMaximum(100000);
  for (int64_t position = 1; position <= 100000; ++position) {
    now_ += 19us;  // 100000 lines in 1.9 seconds
    view_.SetProgressPosition(position);
  }
  // The first drawing, then one every tenth of a second.
  const std::string drawn = Contents(terminal_.get());
  EXPECT_LE(Count(drawn, '\r'), 20u) << drawn;
  EXPECT_GE(Count(drawn, '\r'), 15u) << drawn;
  EXPECT_EQ(Count(drawn, '\n'), 0u);
  EXPECT_EQ(drawn.find("100%"), std::string::npos);

  // The end draws the last position even within the tenth of a second, then ends the line.
  view_.EndProgress();
  const std::string ended = Contents(terminal_.get());
  EXPECT_NE(ended.find("100 %  52632 строк/с  осталось 0 с\033[K\n"), std::string::npos) << ended;
  EXPECT_EQ(Count(ended, '\n'), 1u);
}

TEST_F(BatchViewTest, AMessageTakesTheBarsLine) {
  view_.SetProgressMaximum(10);
  view_.ShowMessage("Added");
  EXPECT_EQ(out_.str(), "Added\n");
  EXPECT_EQ(view_.messages(), std::vector<std::string>{"Added"});
  const std::string drawn = Contents(terminal_.get());
  EXPECT_EQ(drawn.substr(drawn.size() - 4), "\r\033[K");
  // The bar comes back after the next tenth of a second.
  now_ += 50ms;
  view_.SetProgressPosition(1);
  EXPECT_EQ(Contents(terminal_.get()), drawn);
  now_ += 60ms;
  view_.SetProgressPosition(2);
  EXPECT_NE(Contents(terminal_.get()), drawn);
}

TEST(BatchViewWithoutTerminalTest, DrawsNothing) {
  std::ostringstream out;
  Time now{};
  BatchView view("in.txt", out, nullptr, [&] { return now; });
  view.SetProgressMaximum(10);
  for (int i = 1; i <= 10; ++i) {
    now += 1s;
    view.SetProgressPosition(i);
  }
  view.ShowMessage("Added");
  view.EndProgress();
  EXPECT_EQ(out.str(), "Added\n");
}

}  // namespace
}  // namespace telmo
