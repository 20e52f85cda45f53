#include "app/batch_view.h"

#include <algorithm>
#include <iostream>
#include <string>

#include "app/run_summary.h"
#include "files/atomic_file.h"
#include "platform/error.h"
#include "platform/platform.h"
#include "text/codepage.h"
#include "text/path_text.h"

namespace telmo {

namespace {

constexpr int kBarCells = 40;
constexpr std::chrono::milliseconds kRedrawInterval(100);

// What a path that is no regular file is, for the message that refuses it.
std::string KindName(platform::FileSystem::Kind kind) {
  switch (kind) {
    case platform::FileSystem::Kind::kFolder:
      return "папка";
    case platform::FileSystem::Kind::kDevice:
      return "устройство";
    case platform::FileSystem::Kind::kPipe:
      return "канал";
    default:
      return "не обычный файл";
  }
}

// Refuses an input that is missing or no regular file (a folder, a device, a pipe): throws Error
// (kIo) naming it and what it is.
void RequireInputFile(const std::filesystem::path& input, platform::FileSystem& files) {
  platform::FileSystem::Kind kind;
  if (const std::error_code error = files.KindOf(input, kind)) {
    if (error == std::errc::no_such_file_or_directory)
      throw Error::Io("нет файла " + QuotedPath(input));
    throw FileError(error, "не могу прочитать " + QuotedPath(input));
  }
  if (kind != platform::FileSystem::Kind::kFile) {
    throw Error::Io("--input " + QuotedPath(input) + ": это " + KindName(kind) + ", а нужен файл");
  }
}

// Refuses a summary file that could not be written at the end of the run: a folder of its name,
// a folder of it that is missing, or one where no file may be made, which the temporary file
// that the summary is written through tells (made and removed at once). Throws Error (kIo).
void RequireWritableSummary(const std::filesystem::path& summary, platform::FileSystem& files) {
  platform::FileSystem::Kind kind;
  if (!files.KindOf(summary, kind) && kind != platform::FileSystem::Kind::kFile) {
    throw Error::Io("--summary " + QuotedPath(summary) + ": это " + KindName(kind) +
                    ", а нужен файл");
  }
  const std::filesystem::path folder =
      summary.has_parent_path() ? summary.parent_path() : std::filesystem::path(".");
  if (!files.IsFolder(folder)) {
    throw Error::Io("--summary " + QuotedPath(summary) + ": нет папки " + QuotedPath(folder));
  }
  try {
    const AtomicFile probe(files, summary);
  } catch (const Error& error) {
    throw Error::Io("--summary " + QuotedPath(summary) + ": файл не записать (" +
                    std::string(error.what()) + ")");
  }
}

}  // namespace

// The stream is kept by reference and the progress handle is never closed here, so both must
// outlive the view.
BatchView::BatchView(std::filesystem::path input, std::ostream& out, std::FILE* progress,
                     Clock clock)
    : input_(std::move(input)), out_(out), progress_(progress), clock_(std::move(clock)) {}

void BatchView::SetProgressMaximum(int64_t maximum) {
  maximum_ = maximum;
  if (progress_ != nullptr) {
    // Work already counted before this moment is left out of the rate. The start time is read only
    // by the bar's text, hence the null check.
    rate_start_ = clock_();
    rate_start_position_ = position_;
  }
  DrawProgress();
}

void BatchView::SetProgressPosition(int64_t position) {
  position_ = position;
  DrawProgress();
}

std::string BatchView::ProgressText(std::chrono::steady_clock::time_point now) const {
  const int64_t maximum = std::max<int64_t>(maximum_, 0);
  const int64_t position = std::clamp<int64_t>(position_, 0, maximum);
  const double fraction = maximum > 0 ? static_cast<double>(position) / maximum : 0.0;
  const int filled = static_cast<int>(fraction * kBarCells);
  const int percent = static_cast<int>(fraction * 100);
  const std::string bar =
      std::string(static_cast<size_t>(filled), '#') + std::string(kBarCells - filled, '.');

  const double elapsed = std::chrono::duration<double>(now - rate_start_).count();
  const int64_t done = position - std::min(rate_start_position_, position);
  std::string rate = "--";
  std::string left;
  if (elapsed > 0 && done > 0) {
    const double per_second = done / elapsed;
    rate = std::to_string(static_cast<int64_t>(per_second + 0.5));
    left = "  " +
           Utf8From1251(TimeLeftText(static_cast<int64_t>((maximum - position) / per_second + 0.5)));
  }
  char text[200];
  std::snprintf(text, sizeof text, "[%s] %3d %%  %s строк/с%s", bar.c_str(), percent,
                rate.c_str(), left.c_str());
  return text;
}

void BatchView::DrawProgress(bool final) {
  if (progress_ == nullptr) return;
  const std::chrono::steady_clock::time_point now = clock_();
  // A skipped drawing loses nothing, since the position is already stored and a later call shows
  // it.
  if (!final && drawn_at_ && now - *drawn_at_ < kRedrawInterval) return;
  std::string text = ProgressText(now);
  if (text == drawn_) return;
  // The carriage return overwrites the old bar, and the escape sequence erases what a longer one
  // left behind.
  std::fprintf(progress_, "\r%s\033[K", text.c_str());
  std::fflush(progress_);
  drawn_ = std::move(text);
  drawn_at_ = now;
}

void BatchView::EndProgress() {
  if (progress_ == nullptr || drawn_.empty()) return;
  DrawProgress(/*final=*/true);
  std::fputc('\n', progress_);
  std::fflush(progress_);
  // Makes a second call do nothing, so ending the bar twice prints no extra line end.
  drawn_.clear();
}

void BatchView::ShowMessage(std::string_view text) {
  // The message takes the terminal line the bar was on; the bar is drawn anew on a later step.
  if (progress_ != nullptr && !drawn_.empty()) {
    std::fputs("\r\033[K", progress_);
    std::fflush(progress_);
    // With the text cleared, even an unchanged bar is drawn again, though still not before the
    // redraw interval is over.
    drawn_.clear();
  }
  messages_.push_back(Utf8From1251(text));
  out_ << messages_.back() << '\n' << std::flush;
}

void BatchView::FileWritten(const std::filesystem::path& file) {
  // Paths are compared as spelled, so two spellings of one file count as two.
  if (std::find(written_.begin(), written_.end(), file) == written_.end()) {
    written_.push_back(file);
  }
}

void BatchView::Recovered(std::string_view text) {
  recovered_.push_back(Utf8From1251(text));
  // The bar may share standard error with this text, so its line is ended first.
  EndProgress();
  std::cerr << "telmo-import: " << recovered_.back() << std::endl;
}

std::optional<std::filesystem::path> BatchView::ChooseFile(std::string_view) {
  return input_;
}

int RunBatch(const ImportMode& mode, const std::filesystem::path& input,
             const std::filesystem::path& archive_dir,
             const std::optional<std::filesystem::path>& summary_file,
             platform::FileSystem& files) {
  const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  // A summary that could not be written is refused before the run changes anything.
  if (summary_file) {
    try {
      RequireWritableSummary(*summary_file, files);
    } catch (const std::exception& error) {
      std::cerr << "telmo-import: " << ErrorText(error) << std::endl;
      return 1;
    }
  }
  BatchView view(input, std::cout, platform::IsTerminal(stderr) ? stderr : nullptr);
  std::optional<std::string> failure;
  try {
    RequireInputFile(input, files);
    Program program = LoadProgram(archive_dir, files);
    RunImportMode(mode, view, program);
  } catch (const std::exception& error) {
    // Every kind ends the run here: a converter that goes on after a value that does not
    // convert has already shown its own message for it.
    failure = ErrorText(error);
  } catch (...) {
    failure = std::string(kUnknownError);
  }
  std::optional<std::string> error_line;
  if (failure) {
    error_line = "telmo-import: " + *failure;
    view.EndProgress();
    std::cout.flush();
    std::cerr << *error_line << std::endl;
  }
  if (summary_file) {
    const RunSummary summary{
        .mode = std::string(mode.word),
        .input = input,
        .archive = archive_dir,
        .error = error_line,
        .added = view.added(),
        .messages = view.messages(),
        .recovered = view.recovered(),
        .account = view.account(),
        // A run that an error ended wrote nothing: its output was discarded.
        .written = failure ? std::vector<std::filesystem::path>() : view.written(),
        .seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
    };
    try {
      WriteRunSummary(summary, *summary_file, files);
    } catch (const std::exception& error) {
      std::cerr << "telmo-import: " << ErrorText(error) << std::endl;
      return 1;
    }
  }
  return failure ? 1 : 0;
}

}  // namespace telmo
