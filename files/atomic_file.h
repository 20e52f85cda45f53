// A file that is replaced whole or not at all ("CRM.txt", the settings files). The bytes go to a
// temporary file in the target's folder, named after the target and the process
// ("CRM.txt.<pid>.tmp"); Commit() syncs it to the disk, renames it over the target and syncs the
// folder. A reader, a killed run, a power cut or a failing disk therefore finds either the old
// file or the new one, never a half-written one. It is the program's one way to replace a file
// whole: the settings files, the run summary, "CRM.txt", copies of tables, the journals and undo
// manifests of files/output_transaction.h.
// Destroyed without a successful Commit(), the temporary file is removed and the target stays as
// it was. A target that exists but may not be written (a read-only file) is refused as a write
// of the file itself would be. Every failure throws Error of kind kIo naming the target.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/file_system.h"

namespace telmo {

class AtomicFile {
 public:
  // Creates the temporary file in `files`, which must outlive this object.
  AtomicFile(platform::FileSystem& files, std::filesystem::path target);
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  // Appends to the new contents. REQUIRES: Commit() has not been called.
  void Write(std::string_view bytes);
  // Appends the whole contents of the file `source`; where the file system can (Linux), it copies
  // them without passing them through this process. Throws Error of kind kIo naming `source` when it cannot
  // be read. REQUIRES: Commit() has not been called.
  void WriteContentsOf(const std::filesystem::path& source);
  // Closes the temporary file, syncs it, renames it over the target and syncs the folder.
  void Commit();

  const std::filesystem::path& target() const { return target_; }

 private:
  [[noreturn]] void Fail(std::string_view what, std::error_code error);
  // Writes what is buffered.
  void WriteBuffered();
  void Discard();

  platform::FileSystem& files_;
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  std::unique_ptr<platform::File> file_;
  uint64_t written_ = 0;  // the bytes of the file before those buffered
  // Bytes not written yet: gathered up to kBufferSize, so that a file of many small writes costs
  // few calls.
  std::string buffer_;
};

// Whether `name` is the temporary file of an AtomicFile ("NAME.PID.tmp") whose process no longer
// runs: what a process killed while it replaced a file leaves, which nothing else will remove.
// `of_target`, when not empty, is the one target name it must stand for (matched without regard
// to letter case). A process that runs keeps its file, so a leftover is never taken from a
// writer at work.
bool IsAbandonedTemporary(const std::filesystem::path& name,
                          const std::filesystem::path& of_target = {});

// Replaces `target` with `bytes` in one step, as AtomicFile does.
void WriteFileAtomically(platform::FileSystem& files, const std::filesystem::path& target,
                         std::string_view bytes);

}  // namespace telmo
