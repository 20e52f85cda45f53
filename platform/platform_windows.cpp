// The platform layer on Windows: the wide (UTF-16) functions for every name, so that a name never
// passes through the machine's ANSI code page.
#include "platform/platform.h"

#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

namespace telmo::platform {

namespace {

// A Win32 failure as errno, for the callers' strerror text.
void SetErrnoFromLastError() {
  // Must run directly after the failed call, since any later Win32 call may replace the last
  // error. Codes not listed become the general EIO.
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

// Splits a 64-bit offset into the two halves Win32 wants: 0x100000005 gives OffsetHigh 1 and
// Offset 5. The event handle stays null.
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
  // _O_BINARY stops the C runtime from translating line ends, which would shift offsets and sizes.
  // _O_NOINHERIT keeps the descriptor from child processes.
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
  // The permission bits count only when the call creates the file.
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
  // The size is cut to kMaxTransfer before it is narrowed to DWORD; otherwise a request of exactly
  // 4 GiB would become 0. A 5 GiB request thus moves at most 1 GiB, and the caller goes on from
  // there. Unlike pread, ReadFile also moves the handle's position.
  if (!ReadFile(file, data, static_cast<DWORD>(std::min(size, kMaxTransfer)), &done, &at)) {
    // Given an explicit offset at or past the end, ReadFile fails with this code instead of
    // reading zero bytes. It becomes 0, the answer pread gives.
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    SetErrnoFromLastError();
    return -1;
  }
  return done;
}

int64_t WriteAt(int fd, const char* data, size_t size, uint64_t offset) {
  const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  OVERLAPPED at = At(offset);
  DWORD done = 0;
  // As in ReadAt, one call writes at most kMaxTransfer bytes, so a return value below `size` is
  // not by itself an error.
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

bool FileStatusOf(int fd, uint64_t& size, int64_t& modified_ns, bool& linked) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &info)) {
    SetErrnoFromLastError();
    return false;
  }
  // The size comes in two halves; high 1 and low 5 give 4294967301. The cast must come before the
  // shift, because shifting a 32-bit value by 32 is undefined.
  size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  const uint64_t ticks = (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                         info.ftLastWriteTime.dwLowDateTime;  // 100 ns units
  modified_ns = static_cast<int64_t>(ticks) * 100;
  linked = info.nNumberOfLinks > 0;
  return true;
}

bool Truncate(int fd, uint64_t size) {
  // _chsize_s returns an error number, not -1, so 0 is its only success. Lengthening fills with
  // zero bytes.
  return _chsize_s(fd, static_cast<__int64>(size)) == 0;
}

bool CopyFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  return CopyFileW(from.c_str(), to.c_str(), FALSE) != FALSE;
}

bool RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  DWORD error = ERROR_SUCCESS;
  // Replacing a file fails while another process holds it open in a way that forbids it, often
  // only for a moment. 100 attempts with 10 ms between them give it about a second.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // WRITE_THROUGH holds the return back until the move is on disk. Without
    // MOVEFILE_COPY_ALLOWED, a move to another volume fails rather than turning into a copy.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return true;
    error = GetLastError();
    // Only these two errors can pass with time; any other one ends the attempts at once.
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) break;
    Sleep(10);
  }
  // Sleep ran after the error was read and may have changed the last error, so the saved one is
  // put back for SetErrnoFromLastError.
  SetLastError(error);
  SetErrnoFromLastError();
  return false;
}

HardLink LinkFile(const std::filesystem::path& existing, const std::filesystem::path& link) {
  // CreateHardLinkW takes the new name first, the reverse of POSIX link.
  if (CreateHardLinkW(link.c_str(), existing.c_str(), nullptr)) return HardLink::kLinked;
  switch (GetLastError()) {
    case ERROR_NOT_SUPPORTED:     // FAT, exFAT
    case ERROR_INVALID_FUNCTION:  // a file system without the call
    case ERROR_NOT_SAME_DEVICE:
    case ERROR_TOO_MANY_LINKS:
    case ERROR_INVALID_PARAMETER:  // some network shares
      return HardLink::kUnsupported;
    default:
      // errno is set for kFailed alone; kUnsupported leaves it untouched.
      SetErrnoFromLastError();
      return HardLink::kFailed;
  }
}

bool RemoveFile(const std::filesystem::path& path) {
  if (DeleteFileW(path.c_str())) return true;
  SetErrnoFromLastError();
  return false;
}

bool SyncFile(const std::filesystem::path& path) {
  // FlushFileBuffers needs write access, so a read-only file fails here. Sharing everything lets
  // the open succeed beside handles that others use for reading, writing or deleting.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    SetErrnoFromLastError();
    return false;
  }
  const bool flushed = FlushFileBuffers(file) != FALSE;
  // Before CloseHandle, which could replace the last error.
  if (!flushed) SetErrnoFromLastError();
  CloseHandle(file);
  return flushed;
}

// Nothing is flushed, and true lets callers written for both systems go on. RenameReplacing asks
// for write-through by itself.
bool SyncFolder(const std::filesystem::path& /*folder*/) {
  return true;
}

int CreateReplacementDescriptor(const std::filesystem::path& target,
                                const std::filesystem::path& temporary) {
  const DWORD attributes = GetFileAttributesW(target.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing target would
  // look read-only and no new file could be made. A read-only file or a folder is refused here,
  // before the temporary file is created.
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    errno = EACCES;
    return -1;
  }
  return OpenDescriptor(temporary, OpenMode::kCreate);
}

// Gives the answer the POSIX version gives when the kernel cannot copy: nothing copied and
// ENOTSUP, so the caller must copy the bytes itself.
bool CopyBetweenDescriptors(int /*from*/, int /*to*/, uint64_t /*offset*/, uint64_t& copied) {
  copied = 0;
  errno = ENOTSUP;
  return false;
}

FileLock::~FileLock() {
  // -1 is the value of INVALID_HANDLE_VALUE and here means that no lock is held.
  if (handle_ == -1) return;
  const HANDLE file = reinterpret_cast<HANDLE>(handle_);
  OVERLAPPED at{};
  at.Offset = offset_;
  // Windows also releases locks when the handle closes, but possibly later; unlocking first frees
  // the byte at once. The range must match the one Acquire locked: one byte at offset_.
  UnlockFileEx(file, 0, 1, 0, &at);
  CloseHandle(file);
}

FileLock::Result FileLock::Acquire(const std::filesystem::path& file, uint32_t offset, bool wait) {
  // The sharing flags let other processes open the same file and meet at the lock instead of
  // failing at the open.
  const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Result::kUnavailable;
  OVERLAPPED at{};
  at.Offset = offset;
  DWORD flags = LOCKFILE_EXCLUSIVE_LOCK;
  if (!wait) flags |= LOCKFILE_FAIL_IMMEDIATELY;
  // The handle was not opened for overlapped work, so without LOCKFILE_FAIL_IMMEDIATELY this call
  // blocks until the byte is free. The byte may lie past the end of the file. Such locks are
  // mandatory: while held, other handles cannot read or write that byte.
  if (LockFileEx(handle, flags, 0, 1, 0, &at)) {
    handle_ = reinterpret_cast<intptr_t>(handle);
    offset_ = offset;
    return Result::kHeld;
  }
  // Read before CloseHandle, which could replace it.
  const DWORD error = GetLastError();
  CloseHandle(handle);
  return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? Result::kBusy
                                                                    : Result::kUnavailable;
}

bool ProcessRunning(int64_t pid) {
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  // Access denied means that the process exists but may not be opened; any other failure counts as
  // not running.
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  // A process that has ended can still be opened while someone holds a handle to it, so opening
  // proves nothing. Its handle is signalled once it ends; a wait of 0 ms that times out means it
  // still runs.
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

int64_t CurrentProcessId() {
  return _getpid();
}

void KillSelf() {
  // Ends the process at once, as SIGKILL does: no destructors, no exit handlers, no flushing of
  // buffered output.
  TerminateProcess(GetCurrentProcess(), 137);
}

std::filesystem::path StoredSpelling(const std::filesystem::path& path) {
  WIN32_FIND_DATAW entry;
  // The directory entry gives the name in the letter case it is stored in. Only the last part is
  // replaced: asked for data\report.txt where the disk has Data\Report.TXT, the answer is
  // data\Report.TXT. A path that is not found comes back unchanged.
  const HANDLE search = FindFirstFileW(path.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return path;
  FindClose(search);
  return path.parent_path() / entry.cFileName;
}

// Returns how many characters of `name` belong to the root, and the root itself without a closing
// separator. For any other name the answer is 0 and `root` is left as it was.
size_t DriveOrShareRoot(std::string_view name, std::string_view& root) {
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    root = name.substr(0, 2);
    // "C:\a" gives 3, with the separator counted, and "C:a" gives 2, so the return value tells an
    // absolute path from one relative to the drive's current folder. `root` is "C:" in both cases.
    return name.size() > 2 && separator(name[2]) ? 3 : 2;
  }
  if (name.size() >= 2 && separator(name[0]) && separator(name[1])) {
    size_t end = 2;
    // The first round takes the server and the separator after it, the second the share. In
    // "\\server\share\x" `end` goes from 2 to 8, then 9, then 14, which leaves out the separator
    // after the share. A name with the server alone ends at its own end.
    for (int part = 0; part < 2; ++part) {
      while (end < name.size() && !separator(name[end])) ++end;
      if (part == 0 && end < name.size()) ++end;
    }
    root = name.substr(0, end);
    return end;
  }
  return 0;
}

void* AllocateChunk(size_t bytes) {
  // Size and alignment are the same number, which must be a power of two.
  return _aligned_malloc(bytes, bytes);
}

// Memory from _aligned_malloc must go back through _aligned_free; plain free would corrupt the
// heap.
void FreeChunk(void* chunk) {
  _aligned_free(chunk);
}

size_t FindBytes(std::string_view text, std::string_view needle) {
  if (needle.empty()) return 0;
  // The searcher builds a skip table from the needle on each call, then jumps ahead by it on a
  // mismatch. A text shorter than the needle gives end(), hence npos.
  const auto found = std::search(text.begin(), text.end(),
                                 std::boyer_moore_horspool_searcher(needle.begin(), needle.end()));
  return found == text.end() ? std::string_view::npos : static_cast<size_t>(found - text.begin());
}

std::tm LocalTime(std::time_t time) {
  std::tm local{};
  // The arguments stand in the reverse order of localtime_r.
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
    // A name that does not fit is cut and the buffer size returned, so a length equal to the size
    // means "try again". The buffer grows from 260 to 520, 1040 and so on.
    if (length < name.size()) {
      name.resize(length);
      return std::filesystem::path(name);
    }
    name.resize(name.size() * 2);
  }
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  // argv has already been through the ANSI code page, which loses characters it lacks, so the wide
  // command line is split afresh. argv serves only if that fails.
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) {
    const std::u8string utf8 = std::filesystem::path(wide[i]).u8string();
    arguments.emplace_back(utf8.begin(), utf8.end());
  }
  // The array and its strings are one block that the caller must free, which is done after the
  // last string is copied.
  LocalFree(wide);
  return arguments;
}

void UseUtf8Console() {
  // Tells the console to read the program's output bytes as UTF-8; console input keeps its code
  // page.
  SetConsoleOutputCP(CP_UTF8);
  // Bytes as written: no CR added before each LF, as on every other system.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace telmo::platform
