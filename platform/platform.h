// The operating-system services of the program, one interface for every system. The build
// compiles one implementation of it: platform_posix.cpp (POSIX as Linux offers it) or
// platform_windows.cpp. The program reaches files through platform/file_system.h, whose system
// implementation (file_system.cpp) is the one user of the file functions below. No other file of the program asks
// which system it runs on (the window front-ends aside), so the rest has a single code path:
// - files are opened by std::filesystem::path: on Windows through the wide (UTF-16) functions, so
//   a name never passes through the machine's ANSI code page;
// - positioned reads and writes on a descriptor (pread/pwrite, or ReadFile/WriteFile at an
//   offset), the size and truncation of an open file;
// - renames, removals, copies and syncs; files replaced whole; locks on bytes of a file;
// - the spelling and the roots of names, the process, the console and its arguments;
// - aligned memory chunks for the index arena, substring search, local time.
// Functions that return a descriptor, a count or false leave errno set when they fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace telmo::platform {

enum class OpenMode { kReadOnly, kReadWrite, kCreate };

// Opens `path` for positioned access: read only, read and write, or created (an existing file is
// emptied) for read and write. The descriptor is not inherited by child processes. -1 on failure.
int OpenDescriptor(const std::filesystem::path& path, OpenMode mode);
int CloseDescriptor(int fd);
// True when the open file is a regular file (not a folder or device).
bool IsRegularFile(int fd);
// Reads up to `size` bytes at `offset` without moving a shared position; returns the count read
// (0 at the end of the file) or -1.
int64_t ReadAt(int fd, char* data, size_t size, uint64_t offset);
// Writes up to `size` bytes at `offset`; returns the count written or -1.
int64_t WriteAt(int fd, const char* data, size_t size, uint64_t offset);
// The size of the open file; false on failure.
bool FileSize(int fd, uint64_t& size);
bool Truncate(int fd, uint64_t size);
// The size, the last-modification time in nanoseconds and whether the file still has a name;
// false on failure.
bool FileStatusOf(int fd, uint64_t& size, int64_t& modified_ns, bool& linked);


// Copies `from` over `to` (replacing an existing file); false on failure. (libstdc++'s
// copy_file cannot replace a file on Windows: it takes every two files there for the same one.)
bool CopyFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames `from` to `to`, replacing an existing `to` in one step (on Windows written through to
// the disk, and tried again for about a second while another program has `to` open for a
// moment); false on failure.
bool RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to);
// How LinkFile ended.
enum class HardLink {
  kLinked,
  kUnsupported,  // the file system has no hard links here (or not across these folders)
  kFailed,       // errno set
};
// Gives the existing file `existing` the second name `link` (which must not exist), so that the
// file keeps its bytes under `link` when `existing` is later replaced or removed.
HardLink LinkFile(const std::filesystem::path& existing, const std::filesystem::path& link);
// Removes a file; false on failure (also when it does not exist).
bool RemoveFile(const std::filesystem::path& path);
// Writes what the system holds of the file, or of the folder's entries, to the disk; false on
// failure. (On Windows a folder needs nothing: its renames are written through.)
bool SyncFile(const std::filesystem::path& path);
bool SyncFolder(const std::filesystem::path& folder);

// Creates `temporary` (emptying an existing one) for reading and writing, to hold the contents
// that are to replace `target`. Refused (EACCES), as a write of `target` itself would be, when
// `target` exists and may not be written (a read-only file). On POSIX the new file takes the
// permissions of an existing `target`, so that replacing a file keeps them. -1 on failure.
int CreateReplacementDescriptor(const std::filesystem::path& target,
                                const std::filesystem::path& temporary);

// Appends the whole of the file `from` (from its start) to `to` at `offset` inside the system,
// without passing the bytes through this process, where the system can (Linux's
// copy_file_range); `copied` is the count. False with errno ENOTSUP, nothing copied, where it
// cannot.
bool CopyBetweenDescriptors(int from, int to, uint64_t offset, uint64_t& copied);

// The system's exclusive lock on one byte of a file. The system releases it when the holder
// ends in any way, a crash or a kill included. On Linux it is an open file description lock,
// which belongs to the open file rather than to the process, so two locks of one process on the
// same byte exclude each other as those of two processes do; on Windows LockFileEx.
class FileLock {
 public:
  enum class Result {
    kHeld,         // this object holds the byte
    kBusy,         // another holder has it
    kUnavailable,  // the file cannot be opened or created, or the system refused the lock
  };

  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // Releases the byte and closes the file.
  ~FileLock();

  // Opens `file`, creating it empty when it is missing, and locks its byte at `offset`. With
  // `wait` it waits while another holder has the byte; without, it answers kBusy at once.
  // REQUIRES: this object holds nothing.
  Result Acquire(const std::filesystem::path& file, uint32_t offset, bool wait);

 private:
  intptr_t handle_ = -1;  // the open lock file (a descriptor, or a HANDLE); -1 when none
  uint32_t offset_ = 0;   // the locked byte
};

// True when a process with this id runs now (whatever program it is).
bool ProcessRunning(int64_t pid);
// The id of this process.
int64_t CurrentProcessId();

// Ends this process at once, as SIGKILL would (on Windows with exit code 137): no destructor
// runs and nothing buffered is written.
void KillSelf();

// An existing `path` with its last component spelled as the directory stores it. On Windows,
// where names match without regard to case, that may differ from the spelling asked for;
// elsewhere `path` is returned as it is.
std::filesystem::path StoredSpelling(const std::filesystem::path& path);

// The length of the drive or network share that `name` begins with on Windows ("C:", "C:\",
// "\\server\share\", either separator), `root` then being the part that names it ("C:",
// "\\server\share"). 0 when `name` begins with neither, and always elsewhere: there a name's only
// root is "/".
size_t DriveOrShareRoot(std::string_view name, std::string_view& root);

// `bytes` of memory aligned to `bytes` (a power of two), to be released by FreeChunk; null when
// out of memory. The system backs it with pages as they are first touched.
void* AllocateChunk(size_t bytes);
void FreeChunk(void* chunk);

// The offset of the first `needle` in `text`, or npos; 0 for an empty needle.
size_t FindBytes(std::string_view text, std::string_view needle);

// The calendar time of `time` in the local time zone.
std::tm LocalTime(std::time_t time);

// True when `stream` is a terminal (console).
bool IsTerminal(std::FILE* stream);

// The full path of the running executable; empty when the system cannot say.
std::filesystem::path ExecutablePath();

// The command-line arguments in UTF-8, the program name first. On Windows they are read as wide
// text from the process (so names outside the ANSI code page survive); elsewhere argv as given.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Makes a console that standard output or error is attached to show UTF-8 text (Windows); the
// program writes UTF-8 bytes on every system.
void UseUtf8Console();

}  // namespace telmo::platform
