/*
 * Stands between the program and another file system, base_, and makes chosen calls fail or kills
 * the process at a chosen change. Calls that alter the disk go through Change, which counts them,
 * may kill, asks Check, and records those let through; opening an existing file, reading, listing
 * and locking go to Check alone. The call reaches base_ after that, so an injected failure leaves
 * the disk untouched. Opened files are wrapped in TestFile, which sends its reads and writes
 * through the same two methods and the same counters. Rules can be set from environment variables,
 * which lets a test steer a child process.
 */
#include "tests/support/test_file_system.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

namespace telmo::testing {

// Holds a reference to the file system that opened it, so that one must outlive the file. The path
// is the one given at opening and does not follow a later rename, so rules go on matching the old
// name.
class TestFileSystem::TestFile final : public platform::File {
 public:
  TestFile(TestFileSystem& owner, std::filesystem::path path, std::unique_ptr<platform::File> base)
      : owner_(owner), path_(std::move(path)), base_(std::move(base)) {}

  std::error_code ReadAt(uint64_t offset, char* data, size_t size, size_t& read) override {
    // Set before the check, so that an injected failure reports no bytes read.
    read = 0;
    if (const std::error_code error = owner_.Check(Call::kRead, path_)) return error;
    return base_->ReadAt(offset, data, size, read);
  }
  std::error_code WriteAt(uint64_t offset, std::string_view data) override {
    // The bytes are copied into the record, as `data` is a view that need not outlast the call. An
    // injected failure stops the whole write; no part of it reaches the file.
    if (const std::error_code error =
            owner_.Change({Call::kWrite, path_, {}, offset, std::string(data)}))
      return error;
    return base_->WriteAt(offset, data);
  }
  std::error_code Status(platform::FileStatus& status) override { return base_->Status(status); }
  std::error_code Truncate(uint64_t size) override {
    // The new size travels in the record's offset field.
    if (const std::error_code error = owner_.Change({Call::kTruncate, path_, {}, size, {}}))
      return error;
    return base_->Truncate(size);
  }
  std::error_code Close() override { return base_->Close(); }

 private:
  TestFileSystem& owner_;
  std::filesystem::path path_;
  std::unique_ptr<platform::File> base_;
};

std::optional<TestFileSystem::Call> TestFileSystem::ParseCall(std::string_view word) {
  static constexpr std::pair<std::string_view, Call> kWords[] = {
      {"open", Call::kOpen},
      {"create", Call::kCreate},
      {"read", Call::kRead},
      {"write", Call::kWrite},
      {"truncate", Call::kTruncate},
      {"copy", Call::kCopy},
      {"rename", Call::kRename},
      {"link", Call::kLink},
      {"remove", Call::kRemove},
      {"create-folder", Call::kCreateFolder},
      {"remove-folder", Call::kRemoveFolder},
      {"sync", Call::kSyncFile},
      {"sync-folder", Call::kSyncFolder},
      {"list", Call::kList},
      {"lock", Call::kLock},
  };
  // An unknown word falls through to nullopt, which ConfigureFromEnvironment answers by aborting.
  for (const auto& [name, call] : kWords) {
    if (name == word) return call;
  }
  return std::nullopt;
}

void TestFileSystem::ConfigureFromEnvironment() {
  if (const char* kill_at = std::getenv("TELMO_TEST_KILL_AT")) {
    const char* part = std::strchr(kill_at, ':');
    // "3:main" gives 3 and "main", as strtoll stops at the colon. "3" alone gives an empty path
    // part, which matches every path.
    KillAtChange(std::strtoll(kill_at, nullptr, 10), part != nullptr ? part + 1 : "");
  }
  const char* fail = std::getenv("TELMO_TEST_FAIL");
  if (fail == nullptr) return;
  // CALL:PATH_PART:N[+]:ERROR
  std::vector<std::string> parts(1);
  // Empty parts are kept, so "write::2+:EIO" yields "write", "", "2+" and "EIO", a rule for every
  // path. A path part cannot itself hold a colon.
  for (const char* c = fail; *c != '\0'; ++c) {
    if (*c == ':') {
      parts.emplace_back();
    } else {
      parts.back().push_back(*c);
    }
  }
  const std::optional<Call> call =
      parts.size() == 4 || parts.size() == 5 ? ParseCall(parts[0]) : std::nullopt;
  if (!call) std::abort();  // a test that misspells its rule must not pass unfailed
  // atoi stops at the plus sign: "2+" gives nth 2 with and_later set, "2" gives the second match
  // alone.
  FailRule rule{*call, parts[1], std::atoi(parts[2].c_str()), parts[2].ends_with('+')};
  if (parts[3] == "ENOSPC") {
    rule.error = std::errc::no_space_on_device;
  } else if (parts[3] == "EACCES") {
    rule.error = std::errc::permission_denied;
  } else if (parts[3] == "EIO") {
    rule.error = std::errc::io_error;
  } else if (parts[3] == "ENOTSUP") {  // a link where the file system has none
    rule.error = std::errc::not_supported;
  } else {
    std::abort();
  }
  // The optional fifth part limits a write rule by where the write ends, like a disk that fills up
  // at that byte.
  if (parts.size() == 5) rule.past_byte = std::strtoull(parts[4].c_str(), nullptr, 10);
  Fail(std::move(rule));
}

// Counts the call, then returns the error of the first rule that fires. Rules after that one do
// not see the call, so their own counts stay as they were; a rule that matches without firing
// still advances its count.
std::error_code TestFileSystem::Check(Call call, const std::filesystem::path& path, uint64_t end) {
  ++call_counts_[static_cast<size_t>(call)];
  for (Rule& entry : rules_) {
    const FailRule& rule = entry.rule;
    // An empty path_part is found in every path, so such a rule goes by the kind of call alone.
    if (rule.call != call || path.string().find(rule.path_part) == std::string::npos) continue;
    // A write that ends exactly at past_byte still matches: with 4096, 96 bytes at offset 4000 end
    // at 4096 and count, 95 bytes end at 4095 and do not.
    if (end < rule.past_byte) continue;
    ++entry.seen;
    // With nth 2 the second match fails and the third passes; with and_later the third and all
    // after it fail too.
    if (entry.seen == rule.nth || (rule.and_later && entry.seen > rule.nth))
      return std::make_error_code(rule.error);
  }
  return {};
}

// The order matters: the kill comes before the failure rules and before the caller goes on to
// base_. With kill_at_ 3, two matching changes have been let through or refused and the third is
// not carried out. The word struct is needed because this method hides the type of the same name.
std::error_code TestFileSystem::Change(struct Change change) {
  ++change_count_;
  if (kill_at_ > 0 && (kill_path_part_.empty() ||
                       change.path.string().find(kill_path_part_) != std::string::npos)) {
    if (++kill_count_ >= kill_at_) platform::KillSelf();
  }
  // Writes alone have an end here. Other changes pass 0, so a rule with a past_byte above 0 skips
  // them.
  const uint64_t end = change.call == Call::kWrite ? change.offset + change.bytes.size() : 0;
  if (const std::error_code error = Check(change.call, change.path, end)) return error;
  // Reached when no rule fired, so refused changes are counted but not listed. The record is made
  // before base_ acts, and stays even if base_ then fails.
  changes_.push_back(std::move(change));
  return {};
}

std::error_code TestFileSystem::Open(const std::filesystem::path& path, platform::OpenMode mode,
                                     std::unique_ptr<platform::File>& file) {
  // Creating alters the disk and so counts as a change, which a kill can hit; the other modes are
  // merely checked as "open".
  if (mode == platform::OpenMode::kCreate) {
    if (const std::error_code error = Change({Call::kCreate, path, {}, 0, {}})) return error;
  } else if (const std::error_code error = Check(Call::kOpen, path)) {
    return error;
  }
  std::unique_ptr<platform::File> opened;
  if (const std::error_code error = base_.Open(path, mode, opened)) return error;
  // `file` is assigned once base_ has succeeded; on an error the caller's pointer is left as it
  // was.
  file = std::make_unique<TestFile>(*this, path, std::move(opened));
  return {};
}

std::error_code TestFileSystem::CreateReplacement(const std::filesystem::path& target,
                                                  const std::filesystem::path& temporary,
                                                  std::unique_ptr<platform::File>& file) {
  // Recorded and matched under the temporary name, so a rule meant for a replacement must match
  // that name, not the target's. The writes that follow go by it as well.
  if (const std::error_code error = Change({Call::kCreate, temporary, {}, 0, {}})) return error;
  std::unique_ptr<platform::File> opened;
  if (const std::error_code error = base_.CreateReplacement(target, temporary, opened))
    return error;
  file = std::make_unique<TestFile>(*this, temporary, std::move(opened));
  return {};
}

std::error_code TestFileSystem::CopyInSystem(platform::File& /*from*/, platform::File& /*to*/,
                                             uint64_t /*offset*/, uint64_t& copied) {
  copied = 0;
  // Refusing leaves the copying to the caller's ReadAt and WriteAt, where each step is counted and
  // can fail.
  return std::make_error_code(std::errc::not_supported);
}

std::error_code TestFileSystem::Copy(const std::filesystem::path& from,
                                     const std::filesystem::path& to) {
  // Rules and the kill look at `from`; `to` is kept in the record but not matched. Rename and Link
  // treat their first path the same way.
  if (const std::error_code error = Change({Call::kCopy, from, to, 0, {}})) return error;
  return base_.Copy(from, to);
}

std::error_code TestFileSystem::Rename(const std::filesystem::path& from,
                                       const std::filesystem::path& to) {
  if (const std::error_code error = Change({Call::kRename, from, to, 0, {}})) return error;
  return base_.Rename(from, to);
}

std::error_code TestFileSystem::Remove(const std::filesystem::path& path) {
  if (const std::error_code error = Change({Call::kRemove, path, {}, 0, {}})) return error;
  return base_.Remove(path);
}

std::error_code TestFileSystem::Link(const std::filesystem::path& existing,
                                     const std::filesystem::path& link) {
  if (const std::error_code error = Change({Call::kLink, existing, link, 0, {}})) return error;
  return base_.Link(existing, link);
}

std::error_code TestFileSystem::CreateFolder(const std::filesystem::path& path) {
  if (const std::error_code error = Change({Call::kCreateFolder, path, {}, 0, {}})) return error;
  return base_.CreateFolder(path);
}

std::error_code TestFileSystem::RemoveFolder(const std::filesystem::path& path) {
  if (const std::error_code error = Change({Call::kRemoveFolder, path, {}, 0, {}})) return error;
  return base_.RemoveFolder(path);
}

std::error_code TestFileSystem::SyncFile(const std::filesystem::path& path) {
  // A sync counts as a change although it alters no content, so a kill can fall between a write
  // and its sync.
  if (const std::error_code error = Change({Call::kSyncFile, path, {}, 0, {}})) return error;
  return base_.SyncFile(path);
}

std::error_code TestFileSystem::SyncFolder(const std::filesystem::path& folder) {
  if (const std::error_code error = Change({Call::kSyncFolder, folder, {}, 0, {}})) return error;
  return base_.SyncFolder(folder);
}

std::error_code TestFileSystem::List(const std::filesystem::path& folder,
                                     std::vector<std::filesystem::path>& names) {
  // Cleared first, so an injected failure does not leave names from an earlier listing.
  names.clear();
  if (const std::error_code error = Check(Call::kList, folder)) return error;
  return base_.List(folder, names);
}

std::error_code TestFileSystem::KindOf(const std::filesystem::path& path, Kind& kind) {
  // Neither counted nor checked, like StatusOf: no rule can make these two fail.
  return base_.KindOf(path, kind);
}

std::error_code TestFileSystem::StatusOf(const std::filesystem::path& path,
                                         platform::FileStatus& status) {
  return base_.StatusOf(path, status);
}

platform::FileLock::Result TestFileSystem::Lock(const std::filesystem::path& file, uint32_t offset,
                                                bool wait, platform::FileLock& lock) {
  // The result has no place for an error code, so whichever error the rule names, the caller sees
  // kUnavailable and base_ is not asked for the lock.
  if (Check(Call::kLock, file)) return platform::FileLock::Result::kUnavailable;
  return base_.Lock(file, offset, wait, lock);
}

}  // namespace telmo::testing
