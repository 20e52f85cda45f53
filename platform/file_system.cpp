// The operating system's FileSystem over the functions of platform.h, whose failures leave errno
// set: each becomes an error code of the generic category here, the one place that reads errno.
#include "platform/file_system.h"

#include <cerrno>
#include <utility>

namespace telmo::platform {

namespace {

// A failed call that left errno at 0 is reported as EIO, because an error code of value 0 would
// read as success. Callers that set errno to 0 before their call also keep a stale value of an
// earlier failure from being reported.
std::error_code LastError() {
  return std::error_code(errno != 0 ? errno : EIO, std::generic_category());
}

// std::filesystem's answer as a code of the generic category, whatever the system.
std::error_code Generic(const std::error_code& error) {
  if (!error) return {};
  // Maps a native code to its portable condition: on Windows "access denied" becomes EACCES. A
  // code without a generic counterpart becomes EIO, so a failure never turns into success.
  const std::error_condition condition = error.default_error_condition();
  return std::error_code(condition.category() == std::generic_category() ? condition.value() : EIO,
                         std::generic_category());
}

// Owns the descriptor: `fd_` is -1 once closed, which keeps the destructor from closing it again.
class SystemFile final : public File {
 public:
  explicit SystemFile(int fd) : fd_(fd) {}
  ~SystemFile() override {
    if (fd_ >= 0) CloseDescriptor(fd_);
  }

  std::error_code ReadAt(uint64_t offset, char* data, size_t size, size_t& read) override {
    read = 0;
    // One system read may return fewer bytes than asked. With `size` 100 and 60 bytes delivered,
    // the next turn asks for 40 at `offset` + 60. Only a count of 0, the end of the file, stops
    // early; after a failure `read` still tells how many bytes arrived.
    while (read < size) {
      const int64_t n = platform::ReadAt(fd_, data + read, size - read, offset + read);
      if (n < 0) {
        // A signal interrupted the call before it moved any data, so the same piece is asked for
        // again.
        if (errno == EINTR) continue;
        return LastError();
      }
      if (n == 0) break;
      read += static_cast<size_t>(n);
    }
    return {};
  }

  std::error_code WriteAt(uint64_t offset, std::string_view data) override {
    size_t done = 0;
    // Goes on after a partial write from the first byte not yet written; empty `data` makes no
    // system call. After a failure, the pieces already written stay in the file.
    while (done < data.size()) {
      const int64_t n =
          platform::WriteAt(fd_, data.data() + done, data.size() - done, offset + done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return LastError();
      }
      done += static_cast<size_t>(n);
    }
    return {};
  }

  std::error_code Status(FileStatus& status) override {
    if (!FileStatusOf(fd_, status.size, status.modified_ns, status.linked)) return LastError();
    return {};
  }

  std::error_code Truncate(uint64_t size) override {
    if (!platform::Truncate(fd_, size)) return LastError();
    return {};
  }

  std::error_code Close() override {
    if (fd_ < 0) return {};
    // `fd_` is given up before the result is known: even after a failed close the number may
    // already belong to another file, so the destructor must not close it again. A second Close
    // returns success.
    if (CloseDescriptor(std::exchange(fd_, -1)) != 0) return LastError();
    return {};
  }

  int fd() const { return fd_; }

 private:
  int fd_;
};

class SystemFileSystem final : public FileSystem {
 public:
  std::error_code Open(const std::filesystem::path& path, OpenMode mode,
                       std::unique_ptr<File>& file) override {
    errno = 0;
    const int fd = OpenDescriptor(path, mode);
    if (fd < 0) return LastError();
    // Checks the opened descriptor, not the path, so the answer holds for the very file that would
    // be used. No SystemFile owns the descriptor yet, so it is closed by hand.
    if (!IsRegularFile(fd)) {
      CloseDescriptor(fd);
      return std::make_error_code(std::errc::is_a_directory);
    }
    file = std::make_unique<SystemFile>(fd);
    return {};
  }

  std::error_code CreateReplacement(const std::filesystem::path& target,
                                    const std::filesystem::path& temporary,
                                    std::unique_ptr<File>& file) override {
    errno = 0;
    const int fd = CreateReplacementDescriptor(target, temporary);
    if (fd < 0) return LastError();
    file = std::make_unique<SystemFile>(fd);
    return {};
  }

  std::error_code CopyInSystem(File& from, File& to, uint64_t offset, uint64_t& copied) override {
    errno = 0;
    // The casts are unchecked: both files must be SystemFile objects, as Open and
    // CreateReplacement of this class make them.
    if (!CopyBetweenDescriptors(static_cast<SystemFile&>(from).fd(),
                                static_cast<SystemFile&>(to).fd(), offset, copied)) {
      return LastError();
    }
    return {};
  }

  std::error_code Copy(const std::filesystem::path& from,
                       const std::filesystem::path& to) override {
    errno = 0;
    if (!CopyFileReplacing(from, to)) return LastError();
    return {};
  }

  std::error_code Rename(const std::filesystem::path& from,
                         const std::filesystem::path& to) override {
    errno = 0;
    if (!RenameReplacing(from, to)) return LastError();
    return {};
  }

  std::error_code Link(const std::filesystem::path& existing,
                       const std::filesystem::path& link) override {
    errno = 0;
    switch (LinkFile(existing, link)) {
      case HardLink::kLinked:
        return {};
      // Reported with a fixed code, not through errno, so that a caller can tell a missing feature
      // from a failed link.
      case HardLink::kUnsupported:
        return std::make_error_code(std::errc::not_supported);
      case HardLink::kFailed:
        break;
    }
    return LastError();
  }

  std::error_code Remove(const std::filesystem::path& path) override {
    errno = 0;
    if (!RemoveFile(path)) return LastError();
    return {};
  }

  std::error_code CreateFolder(const std::filesystem::path& path) override {
    std::error_code error;
    std::filesystem::create_directory(path, error);
    return Generic(error);
  }

  std::error_code RemoveFolder(const std::filesystem::path& path) override {
    std::error_code error;
    // std::filesystem::remove reports no error when nothing is at `path`, so removing an absent
    // folder succeeds, unlike Remove for files.
    std::filesystem::remove(path, error);
    return Generic(error);
  }

  std::error_code SyncFile(const std::filesystem::path& path) override {
    errno = 0;
    if (!platform::SyncFile(path)) return LastError();
    return {};
  }

  std::error_code SyncFolder(const std::filesystem::path& folder) override {
    errno = 0;
    if (!platform::SyncFolder(folder)) return LastError();
    return {};
  }

  std::error_code List(const std::filesystem::path& folder,
                       std::vector<std::filesystem::path>& names) override {
    names.clear();
    std::error_code error;
    // Uses the non-throwing constructor and increment, so a failure ends the loop through `error`;
    // `names` then holds the entries seen so far.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
      names.push_back(it->path().filename());
    }
    return Generic(error);
  }

  std::error_code KindOf(const std::filesystem::path& path, Kind& kind) override {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error) return Generic(error);
    // A missing path may come back from status() with `error` set or only as the type not_found.
    // This check makes both a failure, on which Exists relies.
    if (status.type() == std::filesystem::file_type::not_found)
      return std::make_error_code(std::errc::no_such_file_or_directory);
    switch (status.type()) {
      case std::filesystem::file_type::regular:
        kind = Kind::kFile;
        break;
      case std::filesystem::file_type::directory:
        kind = Kind::kFolder;
        break;
      case std::filesystem::file_type::character:
      case std::filesystem::file_type::block:
        kind = Kind::kDevice;
        break;
      case std::filesystem::file_type::fifo:
        kind = Kind::kPipe;
        break;
      default:
        kind = Kind::kOther;
    }
    return {};
  }

  std::error_code StatusOf(const std::filesystem::path& path, FileStatus& status) override {
    std::error_code error;
    status.size = std::filesystem::file_size(path, error);
    if (error) return Generic(error);
    status.modified_ns = static_cast<int64_t>(
        std::filesystem::last_write_time(path, error).time_since_epoch().count());
    // The file was just found by its name, so it has one.
    status.linked = true;
    return Generic(error);
  }

  FileLock::Result Lock(const std::filesystem::path& file, uint32_t offset, bool wait,
                        FileLock& lock) override {
    return lock.Acquire(file, offset, wait);
  }
};

}  // namespace

// Any failure of KindOf counts as absence, so a path that may not be examined also gives false.
bool FileSystem::Exists(const std::filesystem::path& path) {
  Kind kind;
  return !KindOf(path, kind);
}

bool FileSystem::IsFolder(const std::filesystem::path& path) {
  Kind kind;
  // `kind` is uninitialised until KindOf succeeds; the order of the two tests keeps it from being
  // read before that.
  return !KindOf(path, kind) && kind == Kind::kFolder;
}

bool FileSystem::IsFile(const std::filesystem::path& path) {
  Kind kind;
  return !KindOf(path, kind) && kind == Kind::kFile;
}

std::error_code FileSystem::ReadWhole(const std::filesystem::path& path, std::string& bytes) {
  bytes.clear();
  std::unique_ptr<File> file;
  if (std::error_code error = Open(path, OpenMode::kReadOnly, file)) return error;
  constexpr size_t kChunk = size_t{1} << 16;
  // Reads until a chunk comes back short, without asking for the size first. A file of 100000
  // bytes takes two reads, 65536 and 34464; one of exactly 65536 needs a second read that returns
  // 0. The buffer grows by a full chunk and is cut back to what arrived, so after a failure
  // `bytes` holds the part read.
  for (;;) {
    const size_t at = bytes.size();
    bytes.resize(at + kChunk);
    size_t read = 0;
    const std::error_code error = file->ReadAt(at, bytes.data() + at, kChunk, read);
    bytes.resize(at + read);
    if (error) return error;
    if (read < kChunk) return {};
  }
}

FileSystem& SystemFileSystem() {
  // The word `class` is needed because this function has the same name and hides the type. The
  // object is created once, on the first call.
  static class SystemFileSystem system;
  return system;
}

}  // namespace telmo::platform
