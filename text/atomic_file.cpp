#include "text/atomic_file.h"

#include <cerrno>
#include <cstring>

#include "text/error.h"
#include "text/platform.h"

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <memory>
#include <vector>

namespace telmo {

namespace {

std::string Describe(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

int ProcessId() {
#ifdef _WIN32
  return _getpid();
#else
  return static_cast<int>(::getpid());
#endif
}

#ifdef _WIN32

// The temporary file, refused like a write of the target itself when the target is read-only.
std::FILE* CreateTemporary(const std::filesystem::path& target,
                           const std::filesystem::path& temporary) {
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    errno = EACCES;
    return nullptr;
  }
  return ::_wfopen(temporary.c_str(), L"wb");
}

#else

// The temporary file, refused like a write of the target itself when the target exists and may
// not be written. It takes the target's permissions, so that replacing a file keeps them.
std::FILE* CreateTemporary(const std::filesystem::path& target,
                           const std::filesystem::path& temporary) {
  mode_t mode = 0666;
  bool keep_mode = false;
  const int existing = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
  if (existing >= 0) {
    struct stat info {};
    keep_mode = ::fstat(existing, &info) == 0;
    mode = info.st_mode & 07777;
    ::close(existing);
  } else if (errno != ENOENT) {
    return nullptr;
  }
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  if (keep_mode) ::fchmod(fd, mode);
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    const int error = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    errno = error;
  }
  return file;
}

#endif

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path target) : target_(std::move(target)) {
  temporary_ = target_;
  temporary_ += "." + std::to_string(ProcessId()) + ".tmp";
  file_ = CreateTemporary(target_, temporary_);
  if (file_ == nullptr) {
    const int error = errno;
    temporary_.clear();
    Fail("cannot write", error);
  }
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
    throw Error::Io("cannot read " + Describe(source) + ": " + std::strerror(error_number));
  };
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> input(platform::OpenStream(source, "rb"),
                                                              &std::fclose);
  if (!input) cannot_read(errno);
#ifdef __linux__
  // In-kernel copy; a file system or kernel that cannot do it leaves the buffered copy below.
  if (std::fflush(file_) != 0) Fail("cannot write", errno);
  const int from = ::fileno(input.get());
  const int to = ::fileno(file_);
  for (;;) {
    const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, size_t{1} << 30, 0);
    if (copied == 0) return;
    if (copied > 0) continue;
    if (errno == EINTR) continue;
    if (errno != ENOSYS && errno != EXDEV && errno != EINVAL && errno != EOPNOTSUPP) {
      Fail("cannot write", errno);
    }
    break;
  }
  // What was copied moved both descriptors' offsets; the streams follow them.
  if (std::fseek(input.get(), 0, SEEK_CUR) != 0) cannot_read(errno);
  if (std::fseek(file_, 0, SEEK_END) != 0) Fail("cannot write", errno);
#endif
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
  if (!platform::RenameReplacing(temporary_, target_)) Fail("cannot replace", errno);
  temporary_.clear();
}

void AtomicFile::Fail(std::string_view what, int error_number) {
  Discard();
  throw Error::Io(std::string(what) + " " + Describe(target_) + ": " + std::strerror(error_number));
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
