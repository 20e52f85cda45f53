#include "files/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "platform/error.h"
#include "files/paths.h"

namespace telmo {

AtomicFile::AtomicFile(std::filesystem::path target) : target_(std::move(target)) {
  temporary_ = target_;
  temporary_ += "." + std::to_string(platform::CurrentProcessId()) + ".tmp";
  file_ = platform::CreateReplacement(target_, temporary_);
  if (file_ == nullptr) {
    const int error = errno;
    temporary_.clear();
    Fail("cannot write", error);
  }
  constexpr size_t kBufferSize = size_t{1} << 16;
  buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
  std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferSize);
}

AtomicFile::~AtomicFile() {
  Discard();
}

void AtomicFile::Write(std::string_view bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
    Fail("cannot write", errno);
}

void AtomicFile::WriteContentsOf(const std::filesystem::path& source) {
  auto cannot_read = [&](int error_number) {
    Discard();
    throw Error::Io("cannot read " + QuotedPath(source) + ": " + std::strerror(error_number));
  };
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> input(platform::OpenStream(source, "rb"),
                                                              &std::fclose);
  if (!input) cannot_read(errno);
  // Copied inside the system where it can; otherwise the buffered copy below does it.
  const platform::SystemCopy copy = platform::AppendInSystem(input.get(), file_);
  if (copy == platform::SystemCopy::kCopied) return;
  if (copy == platform::SystemCopy::kReadFailed) cannot_read(errno);
  if (copy == platform::SystemCopy::kWriteFailed) Fail("cannot write", errno);
  std::vector<char> chunk(1 << 20);
  for (;;) {
    const size_t got = std::fread(chunk.data(), 1, chunk.size(), input.get());
    if (got > 0) Write(std::string_view(chunk.data(), got));
    if (got < chunk.size()) break;
  }
  if (std::ferror(input.get())) cannot_read(EIO);
}

void AtomicFile::Commit() {
  std::FILE* file = file_;
  file_ = nullptr;
  const bool flushed = std::fflush(file) == 0;
  const int flush_error = errno;
  const bool closed = std::fclose(file) == 0;
  if (!flushed || !closed) Fail("cannot write", flushed ? errno : flush_error);
  // The bytes reach the disk before the name does, so that after a power cut the name never
  // stands for an empty or half-written file; the folder's sync makes the rename itself last.
  if (!platform::SyncFile(temporary_)) Fail("cannot write to the disk", errno);
  if (!platform::RenameReplacing(temporary_, target_)) Fail("cannot replace", errno);
  temporary_.clear();
  const std::filesystem::path folder = target_.parent_path();
  if (!platform::SyncFolder(folder.empty() ? std::filesystem::path(".") : folder))
    Fail("cannot write to the disk the folder of", errno);
}

void AtomicFile::Fail(std::string_view what, int error_number) {
  Discard();
  throw Error::Io(std::string(what) + " " + QuotedPath(target_) + ": " +
                  std::strerror(error_number));
}

void AtomicFile::Discard() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (!temporary_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
    temporary_.clear();
  }
}

void WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
  AtomicFile file(target);
  file.Write(bytes);
  file.Commit();
}

}  // namespace telmo
