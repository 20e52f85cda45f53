// The few operating-system services whose form differs between POSIX and Windows, behind one
// interface so that the rest of the program has a single code path:
// - files are opened by std::filesystem::path: on Windows through the wide (UTF-16) functions, so
//   a name never passes through the machine's ANSI code page;
// - positioned reads and writes on a descriptor (pread/pwrite, or ReadFile/WriteFile at an
//   offset), the size and truncation of an open file;
// - aligned memory chunks for the index arena, substring search, local time, terminal test and
//   the executable's own path.
// Functions that return a descriptor or a count leave errno set when they fail.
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
bool FileStatus(int fd, uint64_t& size, int64_t& modified_ns, bool& linked);

// Copies `from` over `to` (replacing an existing file); false on failure. (libstdc++'s
// copy_file cannot replace a file on Windows: it takes every two files there for the same one.)
bool CopyFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames `from` to `to`, replacing an existing `to` in one step (on Windows written through to
// the disk, and tried again for about a second while another program has `to` open for a
// moment); false on failure.
bool RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to);
// Removes a file; false on failure (also when it does not exist).
bool RemoveFile(const std::filesystem::path& path);
// Writes what the system holds of the file, or of the folder's entries, to the disk; false on
// failure. (On Windows a folder needs nothing: its renames are written through.)
bool SyncFile(const std::filesystem::path& path);
bool SyncFolder(const std::filesystem::path& folder);

// True when a process with this id runs now (whatever program it is).
bool ProcessRunning(int64_t pid);

// Every call above that changes a file (a write, creation, truncation, copy, rename, removal or
// sync) passes here first. Tests of what a killed run leaves set TELMO_TEST_KILL_AT=N: the N-th
// such call ends the process at once, as a kill or a power cut would (nothing more is written).
void FileChangePoint();

// An existing `path` with its last component spelled as the directory stores it. On Windows,
// where names match without regard to case, that may differ from the spelling asked for;
// elsewhere `path` is returned as it is.
std::filesystem::path StoredSpelling(const std::filesystem::path& path);

// std::fopen by path (mode "rb", "wb" ...); null on failure.
std::FILE* OpenStream(const std::filesystem::path& path, const char* mode);

// `bytes` of memory aligned to `bytes` (a power of two), to be released by FreeChunk; null when
// out of memory. The system is asked to back it with large pages where it can.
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
