#include "text/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <sys/stat.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace telmo::platform {

void FileChangePoint() {
  static const long kill_at = [] {
    const char* value = std::getenv("TELMO_TEST_KILL_AT");
    return value != nullptr ? std::strtol(value, nullptr, 10) : 0L;
  }();
  static long count = 0;
  if (kill_at <= 0 || ++count < kill_at) return;
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), 137);
#else
  ::raise(SIGKILL);
#endif
}

#ifdef _WIN32

namespace {

// A Win32 failure as errno, for the callers' strerror text.
void SetErrnoFromLastError() {
  switch (GetLastError()) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      errno = ENOSPC;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_LOCK_VIOLATION:
    case ERROR_SHARING_VIOLATION:
      errno = EACCES;
      break;
    default:
      errno = EIO;
  }
}

OVERLAPPED At(uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

// One read or write call moves at most this much.
constexpr size_t kMaxTransfer = 1u << 30;

}  // namespace

int OpenDescriptor(const std::filesystem::path& path, OpenMode mode) {
  if (mode == OpenMode::kCreate) FileChangePoint();
  int flags = _O_BINARY | _O_NOINHERIT;
  switch (mode) {
    case OpenMode::kReadOnly:
      flags |= _O_RDONLY;
      break;
    case OpenMode::kReadWrite:
      flags |= _O_RDWR;
      break;
    case OpenMode::kCreate:
      flags |= _O_RDWR | _O_CREAT | _O_TRUNC;
      break;
  }
  return _wopen(path.c_str(), flags, _S_IREAD | _S_IWRITE);
}

int CloseDescriptor(int fd) {
  return _close(fd);
}

bool IsRegularFile(int fd) {
  struct _stat64 info {};
  return _fstat64(fd, &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG;
}

int64_t ReadAt(int fd, char* data, size_t size, uint64_t offset) {
  const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  OVERLAPPED at = At(offset);
  DWORD done = 0;
  if (!ReadFile(file, data, static_cast<DWORD>(std::min(size, kMaxTransfer)), &done, &at)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    SetErrnoFromLastError();
    return -1;
  }
  return done;
}

int64_t WriteAt(int fd, const char* data, size_t size, uint64_t offset) {
  FileChangePoint();
  const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  OVERLAPPED at = At(offset);
  DWORD done = 0;
  if (!WriteFile(file, data, static_cast<DWORD>(std::min(size, kMaxTransfer)), &done, &at)) {
    SetErrnoFromLastError();
    return -1;
  }
  return done;
}

bool FileSize(int fd, uint64_t& size) {
  LARGE_INTEGER bytes{};
  if (!GetFileSizeEx(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &bytes)) {
    SetErrnoFromLastError();
    return false;
  }
  size = static_cast<uint64_t>(bytes.QuadPart);
  return true;
}

bool FileStatus(int fd, uint64_t& size, int64_t& modified_ns, bool& linked) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &info)) {
    SetErrnoFromLastError();
    return false;
  }
  size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  const uint64_t ticks = (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                         info.ftLastWriteTime.dwLowDateTime;  // 100 ns units
  modified_ns = static_cast<int64_t>(ticks) * 100;
  linked = info.nNumberOfLinks > 0;
  return true;
}

bool Truncate(int fd, uint64_t size) {
  FileChangePoint();
  return _chsize_s(fd, static_cast<__int64>(size)) == 0;
}

bool CopyFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  FileChangePoint();
  return CopyFileW(from.c_str(), to.c_str(), FALSE) != FALSE;
}

bool RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  FileChangePoint();
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return true;
    error = GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) break;
    Sleep(10);
  }
  SetLastError(error);
  SetErrnoFromLastError();
  return false;
}

bool RemoveFile(const std::filesystem::path& path) {
  FileChangePoint();
  if (DeleteFileW(path.c_str())) return true;
  SetErrnoFromLastError();
  return false;
}

bool SyncFile(const std::filesystem::path& path) {
  FileChangePoint();
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    SetErrnoFromLastError();
    return false;
  }
  const bool flushed = FlushFileBuffers(file) != FALSE;
  if (!flushed) SetErrnoFromLastError();
  CloseHandle(file);
  return flushed;
}

bool SyncFolder(const std::filesystem::path& /*folder*/) {
  FileChangePoint();
  return true;
}

bool ProcessRunning(int64_t pid) {
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

std::filesystem::path StoredSpelling(const std::filesystem::path& path) {
  WIN32_FIND_DATAW entry;
  const HANDLE search = FindFirstFileW(path.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return path;
  FindClose(search);
  return path.parent_path() / entry.cFileName;
}

std::FILE* OpenStream(const std::filesystem::path& path, const char* mode) {
  const std::wstring wide_mode(mode, mode + std::strlen(mode));
  return _wfopen(path.c_str(), wide_mode.c_str());
}

void* AllocateChunk(size_t bytes) {
  return _aligned_malloc(bytes, bytes);
}

void FreeChunk(void* chunk) {
  _aligned_free(chunk);
}

size_t FindBytes(std::string_view text, std::string_view needle) {
  if (needle.empty()) return 0;
  const auto found = std::search(text.begin(), text.end(),
                                 std::boyer_moore_horspool_searcher(needle.begin(), needle.end()));
  return found == text.end() ? std::string_view::npos : static_cast<size_t>(found - text.begin());
}

std::tm LocalTime(std::time_t time) {
  std::tm local{};
  localtime_s(&local, &time);
  return local;
}

bool IsTerminal(std::FILE* stream) {
  return _isatty(_fileno(stream)) != 0;
}

std::filesystem::path ExecutablePath() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return {};
    if (length < name.size()) {
      name.resize(length);
      return std::filesystem::path(name);
    }
    name.resize(name.size() * 2);
  }
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) {
    const std::u8string utf8 = std::filesystem::path(wide[i]).u8string();
    arguments.emplace_back(utf8.begin(), utf8.end());
  }
  LocalFree(wide);
  return arguments;
}

void UseUtf8Console() {
  SetConsoleOutputCP(CP_UTF8);
  // Bytes as written: no CR added before each LF, as on every other system.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

#else

int OpenDescriptor(const std::filesystem::path& path, OpenMode mode) {
  if (mode == OpenMode::kCreate) FileChangePoint();
  switch (mode) {
    case OpenMode::kReadOnly:
      return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    case OpenMode::kReadWrite:
      return ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    case OpenMode::kCreate:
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

int64_t ReadAt(int fd, char* data, size_t size, uint64_t offset) {
  return ::pread(fd, data, size, static_cast<off_t>(offset));
}

int64_t WriteAt(int fd, const char* data, size_t size, uint64_t offset) {
  FileChangePoint();
  return ::pwrite(fd, data, size, static_cast<off_t>(offset));
}

bool FileSize(int fd, uint64_t& size) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  size = static_cast<uint64_t>(info.st_size);
  return true;
}

bool FileStatus(int fd, uint64_t& size, int64_t& modified_ns, bool& linked) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  size = static_cast<uint64_t>(info.st_size);
  modified_ns = static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  linked = info.st_nlink > 0;
  return true;
}

bool Truncate(int fd, uint64_t size) {
  FileChangePoint();
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

bool CopyFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  FileChangePoint();
  std::error_code error;
  return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing,
                                    error) &&
         !error;
}

bool RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  FileChangePoint();
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveFile(const std::filesystem::path& path) {
  FileChangePoint();
  return ::unlink(path.c_str()) == 0;
}

namespace {

bool SyncOpened(const std::filesystem::path& path, int flags) {
  FileChangePoint();
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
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
  return SyncOpened(folder, O_RDONLY | O_DIRECTORY);
}

bool ProcessRunning(int64_t pid) {
  return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

std::filesystem::path StoredSpelling(const std::filesystem::path& path) {
  return path;
}

std::FILE* OpenStream(const std::filesystem::path& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

void* AllocateChunk(size_t bytes) {
  void* chunk = std::aligned_alloc(bytes, bytes);
  if (chunk != nullptr) ::madvise(chunk, bytes, MADV_HUGEPAGE);
  return chunk;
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

#endif

}  // namespace telmo::platform
