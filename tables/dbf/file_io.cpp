#include "tables/dbf/file_io.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/platform.h"
#include "platform/error.h"

namespace telmo::dbf {

PositionedFile::PositionedFile(PositionedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

PositionedFile& PositionedFile::operator=(PositionedFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) platform::CloseDescriptor(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

PositionedFile::~PositionedFile() {
  if (fd_ >= 0) platform::CloseDescriptor(fd_);
}

PositionedFile PositionedFile::Open(const std::filesystem::path& path, bool read_only) {
  const int fd = platform::OpenDescriptor(
      path, read_only ? platform::OpenMode::kReadOnly : platform::OpenMode::kReadWrite);
  if (fd < 0) {
    const int error = errno;
    throw Error::Io("cannot open " + path.string() + ": " + std::strerror(error));
  }
  if (!platform::IsRegularFile(fd)) {
    platform::CloseDescriptor(fd);
    throw Error::Io("cannot open " + path.string() + ": not a regular file");
  }
  return PositionedFile(fd, path);
}

PositionedFile PositionedFile::Create(const std::filesystem::path& path) {
  const int fd = platform::OpenDescriptor(path, platform::OpenMode::kCreate);
  if (fd < 0) {
    const int error = errno;
    throw Error::Io("cannot create " + path.string() + ": " + std::strerror(error));
  }
  return PositionedFile(fd, path);
}

std::string PositionedFile::display_name() const {
  return path_.filename().string();
}

void PositionedFile::Fail(std::string_view what) const {
  const int error = errno;
  throw Error::Io(std::string(what) + " " + path_.string() + ": " + std::strerror(error));
}

size_t PositionedFile::ReadAt(uint64_t offset, char* data, size_t size) const {
  size_t done = 0;
  while (done < size) {
    const int64_t n = platform::ReadAt(fd_, data + done, size - done, offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("cannot read");
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

void PositionedFile::WriteAt(uint64_t offset, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    const int64_t n = platform::WriteAt(fd_, data.data() + done, data.size() - done, offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write");
    }
    done += static_cast<size_t>(n);
  }
}

uint64_t PositionedFile::Size() const {
  uint64_t size = 0;
  if (!platform::FileSize(fd_, size)) Fail("cannot read the size of");
  return size;
}

FileStamp PositionedFile::Stamp() const {
  FileStamp stamp;
  if (!platform::FileStatus(fd_, stamp.size, stamp.modified_ns, stamp.linked)) {
    Fail("cannot read the size of");
  }
  return stamp;
}

void PositionedFile::Truncate(uint64_t size) {
  if (!platform::Truncate(fd_, size)) Fail("cannot truncate");
}

void PositionedFile::Close() {
  if (fd_ >= 0) {
    const int fd = std::exchange(fd_, -1);
    if (platform::CloseDescriptor(fd) != 0) Fail("cannot close");
  }
}

}  // namespace telmo::dbf
