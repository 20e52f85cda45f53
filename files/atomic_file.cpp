#include "files/atomic_file.h"

#include <algorithm>
#include <memory>

#include "platform/error.h"
#include "platform/platform.h"
#include "text/codepage.h"
#include "text/path_text.h"

namespace telmo {
namespace {

constexpr size_t kBufferSize = size_t{1} << 16;
constexpr std::string_view kTemporarySuffix = ".tmp";

}  // namespace

AtomicFile::AtomicFile(platform::FileSystem& files, std::filesystem::path target)
    : files_(files), target_(std::move(target)) {
  temporary_ = target_;
  temporary_ += "." + std::to_string(platform::CurrentProcessId()) + std::string(kTemporarySuffix);
  if (const std::error_code error = files_.CreateReplacement(target_, temporary_, file_)) {
    temporary_.clear();
    Fail("не удаётся записать", error);
  }
  buffer_.reserve(kBufferSize);
}

AtomicFile::~AtomicFile() {
  Discard();
}

void AtomicFile::Write(std::string_view bytes) {
  if (buffer_.size() + bytes.size() > kBufferSize) WriteBuffered();
  if (bytes.size() >= kBufferSize) {
    if (const std::error_code error = file_->WriteAt(written_, bytes))
      Fail("не удаётся записать", error);
    written_ += bytes.size();
    return;
  }
  buffer_.append(bytes);
}

void AtomicFile::WriteBuffered() {
  if (buffer_.empty()) return;
  if (const std::error_code error = file_->WriteAt(written_, buffer_))
    Fail("не удаётся записать", error);
  written_ += buffer_.size();
  buffer_.clear();
}

void AtomicFile::WriteContentsOf(const std::filesystem::path& source) {
  auto cannot_read = [&](std::error_code error) {
    Discard();
    throw FileError(error, "не удаётся прочитать " + QuotedPath(source));
  };
  std::unique_ptr<platform::File> input;
  if (const std::error_code error = files_.Open(source, platform::OpenMode::kReadOnly, input))
    cannot_read(error);
  WriteBuffered();
  // Copied inside the system where it can; otherwise the copy through memory below does it.
  uint64_t copied = 0;
  const std::error_code in_system = files_.CopyInSystem(*input, *file_, written_, copied);
  written_ += copied;
  if (!in_system) return;
  if (in_system != std::errc::not_supported) Fail("не удаётся записать", in_system);
  // Pieces of up to 1 MiB; a smaller file takes a buffer of its size (and one byte, to see its
  // end in the first read), not a whole piece.
  platform::FileStatus status;
  if (const std::error_code error = input->Status(status)) cannot_read(error);
  const size_t piece = static_cast<size_t>(std::min<uint64_t>(status.size + 1, 1 << 20));
  const auto chunk = std::make_unique_for_overwrite<char[]>(piece);
  for (uint64_t offset = 0;;) {
    size_t got = 0;
    if (const std::error_code error = input->ReadAt(offset, chunk.get(), piece, got))
      cannot_read(error);
    if (got > 0) Write(std::string_view(chunk.get(), got));
    offset += got;
    if (got < piece) break;
  }
}

void AtomicFile::Commit() {
  WriteBuffered();
  const std::unique_ptr<platform::File> file = std::move(file_);
  if (const std::error_code error = file->Close()) Fail("не удаётся записать", error);
  // The bytes reach the disk before the name does, so that after a power cut the name never
  // stands for an empty or half-written file; the folder's sync makes the rename itself last.
  if (const std::error_code error = files_.SyncFile(temporary_))
    Fail("не удаётся сохранить на диске", error);
  if (const std::error_code error = files_.Rename(temporary_, target_))
    Fail("не удаётся заменить", error);
  temporary_.clear();
  const std::filesystem::path folder = target_.parent_path();
  if (const std::error_code error =
          files_.SyncFolder(folder.empty() ? std::filesystem::path(".") : folder))
    Fail("не удаётся сохранить на диске папку файла", error);
}

void AtomicFile::Fail(std::string_view what, std::error_code error) {
  Discard();
  throw FileError(error, std::string(what) + " " + QuotedPath(target_));
}

// May run twice, from Fail and again from the destructor; the second call finds nothing to do.
void AtomicFile::Discard() {
  file_.reset();
  buffer_.clear();
  if (!temporary_.empty()) {
    (void)files_.Remove(temporary_);
    temporary_.clear();
  }
}

bool IsAbandonedTemporary(const std::filesystem::path& name,
                          const std::filesystem::path& of_target) {
  const std::string text = PathTo1251(name.filename());
  if (!text.ends_with(kTemporarySuffix)) return false;
  const std::string_view stem(text.data(), text.size() - kTemporarySuffix.size());
  const size_t dot = stem.rfind('.');
  // A process id of one to 18 digits: whatever the system's ids, within int64_t.
  if (dot == std::string_view::npos || dot == 0 || stem.size() - dot - 1 == 0 ||
      stem.size() - dot - 1 > 18 ||
      stem.find_first_not_of("0123456789", dot + 1) != std::string_view::npos)
    return false;
  if (!of_target.empty() &&
      Lower1251(stem.substr(0, dot)) != Lower1251(PathTo1251(of_target.filename())))
    return false;
  return !platform::ProcessRunning(std::stoll(std::string(stem.substr(dot + 1))));
}

void WriteFileAtomically(platform::FileSystem& files, const std::filesystem::path& target,
                         std::string_view bytes) {
  AtomicFile file(files, target);
  file.Write(bytes);
  file.Commit();
}

}  // namespace telmo
