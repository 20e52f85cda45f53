// The program's one way to its files, in the manner of LevelDB's Env or SQLite's VFS: every call
// that opens, reads, writes, syncs, renames, removes, copies, locks or lists files goes through a
// FileSystem object, and a failure comes back as a std::error_code of the generic category (an
// errno value: ENOSPC, EIO, EACCES, ENOENT ...) on every system. SystemFileSystem() is the
// operating system's (platform_posix.cpp or platform_windows.cpp underneath); tests wrap it to
// fail calls or to record what was written (tests/support/test_file_system.h). ThrowIfFailed
// (platform/error.h) turns a code into the program's Error.
//
// The calls are virtual: a caller keeps them out of per-record loops (the table engine gathers its
// writes into large pieces).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/platform.h"

namespace telmo::platform {

// What tells whether a file changed between two looks at it.
struct FileStatus {
  uint64_t size = 0;
  int64_t modified_ns = 0;
  bool linked = false;  // the file still has a name
};

// An open file, read and written at offsets; closed when destroyed (a failure then is lost: call
// Close to see it).
class File {
 public:
  virtual ~File() = default;

  // Reads up to `size` bytes at `offset` into `data`; `read` is the count (less than `size` only
  // at the end of the file).
  virtual std::error_code ReadAt(uint64_t offset, char* data, size_t size, size_t& read) = 0;
  // Writes all of `data` at `offset`.
  virtual std::error_code WriteAt(uint64_t offset, std::string_view data) = 0;
  virtual std::error_code Status(FileStatus& status) = 0;
  virtual std::error_code Truncate(uint64_t size) = 0;
  virtual std::error_code Close() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens `path` (OpenMode of platform.h); a folder or device is refused with EISDIR.
  virtual std::error_code Open(const std::filesystem::path& path, OpenMode mode,
                               std::unique_ptr<File>& file) = 0;
  // Creates `temporary` (emptying an existing one) to be written and then renamed over `target`.
  // Refused with EACCES, as a write of `target` itself would be, when `target` exists and may not
  // be written. On POSIX the new file takes the permissions of an existing `target`.
  virtual std::error_code CreateReplacement(const std::filesystem::path& target,
                                            const std::filesystem::path& temporary,
                                            std::unique_ptr<File>& file) = 0;
  // Appends the whole of `from` to `to` at `offset` inside the system, without passing the bytes
  // through this process; `copied` is the count. errc::not_supported when the system
  // cannot (the caller then copies with reads and writes), nothing being copied then.
  virtual std::error_code CopyInSystem(File& from, File& to, uint64_t offset,
                                       uint64_t& copied) = 0;
  // Copies `from` over `to`, replacing an existing file.
  virtual std::error_code Copy(const std::filesystem::path& from,
                               const std::filesystem::path& to) = 0;
  // Renames `from` to `to`, replacing an existing `to` in one step.
  virtual std::error_code Rename(const std::filesystem::path& from,
                                 const std::filesystem::path& to) = 0;
  // Gives the existing file `existing` the second name `link` (which must not exist): a hard
  // link, so that the file keeps its bytes under `link` when `existing` is replaced or removed.
  // errc::not_supported where the file system has no hard links (FAT, some network shares).
  virtual std::error_code Link(const std::filesystem::path& existing,
                               const std::filesystem::path& link) = 0;
  // Removes a file (ENOENT when there is none).
  virtual std::error_code Remove(const std::filesystem::path& path) = 0;
  // Creates one folder level; an existing folder is no error.
  virtual std::error_code CreateFolder(const std::filesystem::path& path) = 0;
  // Removes an empty folder.
  virtual std::error_code RemoveFolder(const std::filesystem::path& path) = 0;
  // Writes what the system holds of the file, or of the folder's entries, to the disk.
  virtual std::error_code SyncFile(const std::filesystem::path& path) = 0;
  virtual std::error_code SyncFolder(const std::filesystem::path& folder) = 0;
  // The names of the entries of `folder` (without "." and "..").
  virtual std::error_code List(const std::filesystem::path& folder,
                               std::vector<std::filesystem::path>& names) = 0;
  // What is at `path`: ENOENT when nothing.
  enum class Kind {
    kFile,    // a regular file
    kFolder,  // a folder
    kDevice,  // a character or block device ("/dev/null")
    kPipe,    // a named pipe (FIFO)
    kOther,   // a socket or anything else
  };
  virtual std::error_code KindOf(const std::filesystem::path& path, Kind& kind) = 0;
  // The size and modification time of the file at `path`.
  virtual std::error_code StatusOf(const std::filesystem::path& path, FileStatus& status) = 0;
  // Locks the byte at `offset` of `file` into `lock` (FileLock of platform.h).
  virtual FileLock::Result Lock(const std::filesystem::path& file, uint32_t offset, bool wait,
                                FileLock& lock) = 0;

  // Conveniences over the calls above.
  bool Exists(const std::filesystem::path& path);
  bool IsFolder(const std::filesystem::path& path);
  bool IsFile(const std::filesystem::path& path);
  // The whole contents of `path` into `bytes`.
  std::error_code ReadWhole(const std::filesystem::path& path, std::string& bytes);
};

// The operating system's file system; lives as long as the process.
FileSystem& SystemFileSystem();

// How a file is about to be used by name, for a layer above that keeps files open with data not
// yet written (the table engine keeps closed tables so): kRead, it is copied (write out what is
// held of it); kReplaced, it is deleted or overwritten (let go of it).
enum class FileUse { kRead, kReplaced };
class FileKeeper {
 public:
  virtual void BeforeFileUse(const std::filesystem::path& path, FileUse use) = 0;

 protected:
  ~FileKeeper() = default;
};

}  // namespace telmo::platform
