// A file system for tests: it wraps another one (the system's) and passes every call on, but
//  - fails the calls a rule names (by kind of call, a part of the path, the N-th such call and
//    optionally every later one) with an error such as ENOSPC, EIO or EACCES, on any system;
//  - records in order every change it passes on: each write (file, offset, bytes), creation,
//    truncation, copy, rename, removal, folder creation and sync of a file or a folder, so that a
//    test can rebuild what a folder would hold if what was not synced were lost;
//  - can end the process at its N-th change, as a kill or a power cut would (nothing more is
//    written), for the tests of what a killed run leaves.
// Not thread-safe, like the program it serves.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_system.h"

namespace telmo::testing {

class TestFileSystem final : public platform::FileSystem {
 public:
  enum class Call {
    kOpen,    // an existing file opened (reading or writing)
    kCreate,  // a file created or emptied (also a replacement's temporary file)
    kRead,
    kWrite,
    kTruncate,
    kCopy,
    kRename,
    kLink,
    kRemove,
    kCreateFolder,
    kRemoveFolder,
    kSyncFile,
    kSyncFolder,
    kList,
    kLock,
  };

  // Which calls fail: those of kind `call` whose path (the source's for a copy, rename or link)
  // contains `path_part` (and, for a write, that reach past byte `past_byte` of their file, as
  // on a disk that fills up); the `nth` of them (counted from 1) and, with `and_later`, every
  // one after it.
  struct FailRule {
    Call call;
    std::string path_part;
    int nth = 1;
    bool and_later = false;
    std::errc error = std::errc::io_error;
    uint64_t past_byte = 0;
  };

  // A change passed on to the wrapped file system, as it was asked for.
  struct Change {
    Call call;
    std::filesystem::path path;
    std::filesystem::path to;  // of a copy, rename or link
    uint64_t offset = 0;       // of a write, or the size of a truncation
    std::string bytes;         // of a write
  };

  explicit TestFileSystem(platform::FileSystem& base = platform::SystemFileSystem())
      : base_(base) {}

  void Fail(FailRule rule) { rules_.push_back({std::move(rule), 0}); }
  // The process ends at once at the `n`-th change (counted from 1), before it is passed on; with
  // `path_part`, at the `n`-th change whose path contains it.
  void KillAtChange(int64_t n, std::string path_part = {}) {
    kill_at_ = n;
    kill_path_part_ = std::move(path_part);
  }
  // Reads the rules from the environment of a test program: TELMO_TEST_KILL_AT=N[:PATH_PART], and
  // TELMO_TEST_FAIL=CALL:PATH_PART:N[+]:ERROR[:PAST_BYTE] (CALL as ParseCall reads it, ERROR one
  // of ENOSPC, EIO, EACCES, ENOTSUP; "+" for every later call too), for example
  // "write:.dbf:3+:ENOSPC" or "write::1+:ENOSPC:196608".
  void ConfigureFromEnvironment();
  static std::optional<Call> ParseCall(std::string_view word);

  const std::vector<Change>& changes() const { return changes_; }
  // How many calls of kind `call` were asked for, failed ones included.
  int64_t CallCount(Call call) const { return call_counts_[static_cast<size_t>(call)]; }
  int64_t change_count() const { return change_count_; }

  std::error_code Open(const std::filesystem::path& path, platform::OpenMode mode,
                       std::unique_ptr<platform::File>& file) override;
  std::error_code CreateReplacement(const std::filesystem::path& target,
                                    const std::filesystem::path& temporary,
                                    std::unique_ptr<platform::File>& file) override;
  // Always left to the caller, whose reads and writes are then seen and recorded.
  std::error_code CopyInSystem(platform::File& from, platform::File& to, uint64_t offset,
                               uint64_t& copied) override;
  std::error_code Copy(const std::filesystem::path& from, const std::filesystem::path& to) override;
  std::error_code Rename(const std::filesystem::path& from,
                         const std::filesystem::path& to) override;
  std::error_code Link(const std::filesystem::path& existing,
                       const std::filesystem::path& link) override;
  std::error_code Remove(const std::filesystem::path& path) override;
  std::error_code CreateFolder(const std::filesystem::path& path) override;
  std::error_code RemoveFolder(const std::filesystem::path& path) override;
  std::error_code SyncFile(const std::filesystem::path& path) override;
  std::error_code SyncFolder(const std::filesystem::path& folder) override;
  std::error_code List(const std::filesystem::path& folder,
                       std::vector<std::filesystem::path>& names) override;
  std::error_code KindOf(const std::filesystem::path& path, Kind& kind) override;
  std::error_code StatusOf(const std::filesystem::path& path,
                           platform::FileStatus& status) override;
  platform::FileLock::Result Lock(const std::filesystem::path& file, uint32_t offset, bool wait,
                                  platform::FileLock& lock) override;

 private:
  class TestFile;

  // The error of the first rule that fails this call, or none.
  std::error_code Check(Call call, const std::filesystem::path& path, uint64_t end = 0);
  // Checks a changing call, counts it (ending the process at the kill count) and records it.
  std::error_code Change(struct Change change);

  struct Rule {
    FailRule rule;
    int seen;  // matching calls so far
  };
  platform::FileSystem& base_;
  std::vector<Rule> rules_;
  std::vector<struct Change> changes_;
  int64_t change_count_ = 0;
  int64_t kill_at_ = 0;
  std::string kill_path_part_;
  int64_t kill_count_ = 0;  // the changes counted towards kill_at_
  std::array<int64_t, static_cast<size_t>(Call::kLock) + 1> call_counts_{};  // kLock: the last kind
};

}  // namespace telmo::testing
