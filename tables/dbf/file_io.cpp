#include "tables/dbf/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "text/error.h"

namespace telmo::dbf {

PosixFile::PosixFile(PosixFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

PosixFile& PosixFile::operator=(PosixFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

PosixFile::~PosixFile() {
  if (fd_ >= 0) ::close(fd_);
}

PosixFile PosixFile::Open(const std::filesystem::path& path, bool read_only) {
  const int fd = ::open(path.c_str(), (read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    throw Error::Io("cannot open " + path.string() + ": " + std::strerror(error));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw Error::Io("cannot open " + path.string() + ": not a regular file");
  }
  return PosixFile(fd, path);
}

PosixFile PosixFile::Create(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int error = errno;
    throw Error::Io("cannot create " + path.string() + ": " + std::strerror(error));
  }
  return PosixFile(fd, path);
}

std::string PosixFile::display_name() const {
  return path_.filename().string();
}

void PosixFile::Fail(std::string_view what) const {
  const int error = errno;
  throw Error::Io(std::string(what) + " " + path_.string() + ": " + std::strerror(error));
}

size_t PosixFile::ReadAt(uint64_t offset, char* data, size_t size) const {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd_, data + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("cannot read");
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

void PosixFile::WriteAt(uint64_t offset, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n =
        ::pwrite(fd_, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write");
    }
    done += static_cast<size_t>(n);
  }
}

uint64_t PosixFile::Size() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) Fail("cannot read the size of");
  return static_cast<uint64_t>(info.st_size);
}

FileStamp PosixFile::Stamp() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) Fail("cannot read the size of");
  return {static_cast<uint64_t>(info.st_size),
          static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
          info.st_nlink > 0};
}

void PosixFile::Truncate(uint64_t size) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) Fail("cannot truncate");
}

void PosixFile::Close() {
  if (fd_ >= 0) {
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) Fail("cannot close");
  }
}

}  // namespace telmo::dbf
