#include "app/batch_view.h"

#include <algorithm>
#include <iostream>
#include <string>

#include "text/codepage.h"
#include "text/platform.h"

namespace telmo {

namespace {

constexpr int kBarCells = 40;

}  // namespace

BatchView::BatchView(std::filesystem::path input, std::ostream& out, std::FILE* progress)
    : input_(std::move(input)), out_(out), progress_(progress) {}

void BatchView::SetProgressMaximum(int64_t maximum) {
  maximum_ = maximum;
  DrawProgress();
}

void BatchView::SetProgressPosition(int64_t position) {
  position_ = position;
  DrawProgress();
}

void BatchView::DrawProgress() {
  if (progress_ == nullptr) return;
  const int64_t position = std::clamp<int64_t>(position_, 0, std::max<int64_t>(maximum_, 0));
  const double fraction = maximum_ > 0 ? static_cast<double>(position) / maximum_ : 0.0;
  const int filled = static_cast<int>(fraction * kBarCells);
  const int percent = static_cast<int>(fraction * 100);
  if (filled == drawn_filled_ && percent == drawn_percent_) return;
  drawn_filled_ = filled;
  drawn_percent_ = percent;
  const std::string bar =
      std::string(static_cast<size_t>(filled), '#') + std::string(kBarCells - filled, '.');
  std::fprintf(progress_, "\r[%s] %3d%%", bar.c_str(), percent);
  std::fflush(progress_);
}

void BatchView::EndProgress() {
  if (progress_ == nullptr || drawn_filled_ < 0) return;
  std::fputc('\n', progress_);
  std::fflush(progress_);
  drawn_filled_ = -1;
  drawn_percent_ = -1;
}

void BatchView::ShowMessage(std::string_view text) {
  // The message takes the terminal line the bar was on; the bar is drawn anew on the next step.
  if (progress_ != nullptr && drawn_filled_ >= 0) {
    std::fputs("\r\033[K", progress_);
    std::fflush(progress_);
    drawn_filled_ = -1;
    drawn_percent_ = -1;
  }
  out_ << Utf8From1251(text) << '\n' << std::flush;
}

std::optional<std::filesystem::path> BatchView::ChooseFile(std::string_view) {
  return input_;
}

int RunBatch(ImportMode mode, const std::filesystem::path& input,
             const std::filesystem::path& archive_dir) {
  BatchView view(input, std::cout, platform::IsTerminal(stderr) ? stderr : nullptr);
  std::string failure;
  try {
    Program program = LoadProgram(archive_dir);
    RunImportMode(mode, view, program);
    return 0;
  } catch (const std::exception& error) {
    failure = ErrorText(error);
  } catch (...) {
    failure = "unknown error";
  }
  view.EndProgress();
  std::cout.flush();
  std::cerr << "telmo-import: " << failure << std::endl;
  return 1;
}

}  // namespace telmo
