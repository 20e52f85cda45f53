#include "text/folder_lock.h"

#include <cerrno>
#include <string>

#include "text/error.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace telmo {

namespace {

// The byte of the lock file that stands for `purpose`.
unsigned ByteOf(FolderLock::Purpose purpose) {
  return purpose == FolderLock::Purpose::kRun ? 0 : 1;
}

[[noreturn]] void RefuseBusy(const std::filesystem::path& folder) {
  throw Error::Io("cannot write in the folder '" + folder.string() +
                  "': another run is writing there");
}

}  // namespace

#ifdef _WIN32

FolderLock::FolderLock(const std::filesystem::path& folder, Purpose purpose) {
  const std::filesystem::path file = folder / kFileName;
  HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  OVERLAPPED at{};
  at.Offset = ByteOf(purpose);
  DWORD flags = LOCKFILE_EXCLUSIVE_LOCK;
  if (purpose == Purpose::kRun) flags |= LOCKFILE_FAIL_IMMEDIATELY;
  if (::LockFileEx(handle, flags, 0, 1, 0, &at)) {
    handle_ = handle;
    byte_ = at.Offset;
    return;
  }
  const DWORD error = ::GetLastError();
  ::CloseHandle(handle);
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) RefuseBusy(folder);
}

FolderLock::~FolderLock() {
  if (handle_ == nullptr) return;
  OVERLAPPED at{};
  at.Offset = byte_;
  ::UnlockFileEx(static_cast<HANDLE>(handle_), 0, 1, 0, &at);
  ::CloseHandle(static_cast<HANDLE>(handle_));
}

#else

FolderLock::FolderLock(const std::filesystem::path& folder, Purpose purpose) {
  const std::filesystem::path file = folder / kFileName;
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = ByteOf(purpose);
  range.l_len = 1;
  // An open file description lock belongs to this open file, not to the process: the run's lock
  // and a settings write of the same process on the same file never release each other.
  const int command = purpose == Purpose::kRun ? F_OFD_SETLK : F_OFD_SETLKW;
  int result;
  while ((result = ::fcntl(fd, command, &range)) != 0 && errno == EINTR) {
  }
  if (result == 0) {
    fd_ = fd;
    return;
  }
  const int error = errno;
  ::close(fd);
  if (error == EAGAIN || error == EACCES) RefuseBusy(folder);
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

#endif

}  // namespace telmo
