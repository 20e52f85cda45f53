// The platform layer on POSIX systems, as Linux offers them: open file description locks,
// copy_file_range, /proc/self/exe and large-page advice are Linux's.
#include "platform/platform.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace telmo::platform {

// Yields the raw result of open(2), with errno as the system set it. No mode but kCreate creates a
// missing file or empties an existing one.
int OpenDescriptor(const std::filesystem::path& path, OpenMode mode) {
  switch (mode) {
    case OpenMode::kReadOnly:
      return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    case OpenMode::kReadWrite:
      return ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    case OpenMode::kCreate:
      // The permissions 0644 apply only when the file is made here, and the umask may narrow them
      // further; an existing file loses its contents but keeps its own mode.
      return ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  return -1;
}

int CloseDescriptor(int fd) {
  return ::close(fd);
}

bool IsRegularFile(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// pread may deliver fewer bytes than asked, for instance when a signal interrupts it, so a caller
// that needs the whole range goes on from offset + count until it is complete or 0 is returned.
int64_t ReadAt(int fd, char* data, size_t size, uint64_t offset) {
  return ::pread(fd, data, size, static_cast<off_t>(offset));
}

// As with reading, the count may fall short of `size`; the rest has to be written by a further
// call at the advanced offset.
int64_t WriteAt(int fd, const char* data, size_t size, uint64_t offset) {
  return ::pwrite(fd, data, size, static_cast<off_t>(offset));
}

bool FileSize(int fd, uint64_t& size) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  size = static_cast<uint64_t>(info.st_size);
  return true;
}

bool FileStatusOf(int fd, uint64_t& size, int64_t& modified_ns, bool& linked) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  size = static_cast<uint64_t>(info.st_size);
  // Seconds and the nanosecond remainder joined in one number: 2 s and 5 ns give 2000000005. The
  // cast comes before the multiplication so that the product is computed in 64 bits.
  modified_ns = static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  // The link count drops to 0 when the last name is removed or another file is renamed over it,
  // while the open descriptor keeps the contents readable.
  linked = info.st_nlink > 0;
  return true;
}

bool Truncate(int fd, uint64_t size) {
  // A size above the present one extends the file with zero bytes.
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

bool CopyFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code error;
  return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing,
                                    error) &&
         !error;
}

bool RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  // rename(2) works only within one file system; across two it fails with EXDEV and leaves both
  // names as they were.
  return ::rename(from.c_str(), to.c_str()) == 0;
}

HardLink LinkFile(const std::filesystem::path& existing, const std::filesystem::path& link) {
  if (::link(existing.c_str(), link.c_str()) == 0) return HardLink::kLinked;
  // Sorts the failures: the listed codes mean that no link can be made here, though nothing is
  // wrong with the file. The rest, such as EEXIST for a taken name, count as real failures.
  switch (errno) {
    case EPERM:  // Linux's answer on file systems without links (FAT, some network shares)
    case EXDEV:
    case EOPNOTSUPP:
    case ENOSYS:
    case EMLINK:
      return HardLink::kUnsupported;
    default:
      return HardLink::kFailed;
  }
}

bool RemoveFile(const std::filesystem::path& path) {
  return ::unlink(path.c_str()) == 0;
}

namespace {

// fsync covers all the data the system holds for the file, not just what this descriptor wrote, so
// a fresh descriptor opened for reading is enough.
bool SyncOpened(const std::filesystem::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  // close may overwrite errno, so the value fsync left is kept and put back for the caller.
  const int error = errno;
  ::close(fd);
  errno = error;
  return synced;
}

}  // namespace

bool SyncFile(const std::filesystem::path& path) {
  return SyncOpened(path, O_RDONLY);
}

bool SyncFolder(const std::filesystem::path& folder) {
  // O_DIRECTORY makes the open fail when the name is not a folder, instead of syncing some other
  // file.
  return SyncOpened(folder, O_RDONLY | O_DIRECTORY);
}

int CreateReplacementDescriptor(const std::filesystem::path& target,
                                const std::filesystem::path& temporary) {
  mode_t mode = 0666;
  bool keep_mode = false;
  // A trial open for writing asks the system itself whether `target` may be written. Without
  // O_TRUNC its contents stay untouched.
  const int existing = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
  if (existing >= 0) {
    struct stat info {};
    keep_mode = ::fstat(existing, &info) == 0;
    mode = info.st_mode & 07777;
    ::close(existing);
  } else if (errno != ENOENT) {
    // Only a missing target lets the work go on; after any other error, such as EACCES,
    // `temporary` is not created and errno is still that of the open.
    return -1;
  }
  const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  // The mode is set after the open because the umask narrows the one given to open, and an emptied
  // temporary keeps its old one. With umask 022, a target of 0664 would otherwise come out as
  // 0644.
  if (fd >= 0 && keep_mode) ::fchmod(fd, mode);
  return fd;
}

bool CopyBetweenDescriptors(int from, int to, uint64_t offset, uint64_t& copied) {
  copied = 0;
  // The call advances these offsets itself, so each round continues where the last one ended and
  // the file positions of both descriptors do not move.
  loff_t in = 0;
  loff_t out = static_cast<loff_t>(offset);
  for (;;) {
    const ssize_t n = ::copy_file_range(from, &in, to, &out, size_t{1} << 30, 0);
    // 0 means that the end of the source is reached, which also makes an empty source a success
    // with `copied` 0.
    if (n == 0) return true;
    if (n > 0) {
      copied += static_cast<uint64_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    // ENOTSUP is reported only while nothing has been copied, so a caller can start over by other
    // means. After a partial copy the system's own errno stays.
    if (copied == 0 &&
        (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP)) {
      errno = ENOTSUP;
    }
    return false;
  }
}

FileLock::~FileLock() {
  // Closing the descriptor also gives up the lock, since an open file description lock ends with
  // its open file.
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

FileLock::Result FileLock::Acquire(const std::filesystem::path& file, uint32_t offset, bool wait) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return Result::kUnavailable;
  // The empty braces matter: the F_OFD commands demand that l_pid is 0.
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  // The byte need not exist: a range past the end of the file can be locked, so the lock file can
  // stay empty.
  range.l_start = offset;
  range.l_len = 1;
  const int command = wait ? F_OFD_SETLKW : F_OFD_SETLK;
  int result;
  // A signal can interrupt the wait with EINTR, which says nothing about the lock, so the request
  // is repeated.
  while ((result = ::fcntl(fd, command, &range)) != 0 && errno == EINTR) {
  }
  if (result == 0) {
    // The descriptor is stored only once the lock is held; after a failure the object still holds
    // nothing and Acquire may be called again.
    handle_ = fd;
    offset_ = offset;
    return Result::kHeld;
  }
  const int error = errno;
  ::close(fd);
  // A conflicting lock may be reported by either of these two codes.
  return error == EAGAIN || error == EACCES ? Result::kBusy : Result::kUnavailable;
}

bool ProcessRunning(int64_t pid) {
  // Signal 0 checks for the process without sending anything, and EPERM means that it exists but
  // belongs to someone else. Ids of 0 and below are refused first because kill takes them for
  // groups of processes.
  return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

int64_t CurrentProcessId() {
  return ::getpid();
}

void KillSelf() {
  ::raise(SIGKILL);
}

std::filesystem::path StoredSpelling(const std::filesystem::path& path) {
  return path;
}

size_t DriveOrShareRoot(std::string_view /*name*/, std::string_view& /*root*/) {
  return 0;
}

void* AllocateChunk(size_t bytes) {
  // aligned_alloc wants a size that is a multiple of the alignment; passing the same number twice
  // meets that.
  return std::aligned_alloc(bytes, bytes);
}

void FreeChunk(void* chunk) {
  std::free(chunk);
}

// memmem's two-way search beats string_view::find, which stops at every '<' of a tag-dense text.
size_t FindBytes(std::string_view text, std::string_view needle) {
  if (needle.empty()) return 0;
  if (text.size() < needle.size()) return std::string_view::npos;  // also keeps null data out
  const void* found = ::memmem(text.data(), text.size(), needle.data(), needle.size());
  return found == nullptr ? std::string_view::npos
                          : static_cast<size_t>(static_cast<const char*>(found) - text.data());
}

std::tm LocalTime(std::time_t time) {
  std::tm local{};
  ::localtime_r(&time, &local);
  return local;
}

bool IsTerminal(std::FILE* stream) {
  return ::isatty(::fileno(stream)) != 0;
}

std::filesystem::path ExecutablePath() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self;
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void UseUtf8Console() {}

}  // namespace telmo::platform
