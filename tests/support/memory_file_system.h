// A file system kept in memory, for the fuzz harnesses of the modes: a whole conversion into an
// archive held here makes no system call, so one input costs one conversion and nothing more.
// It behaves as a local POSIX disk does: names are told apart by letter case (the program
// resolves them as it does everywhere, by listing the folder), a rename replaces its target in
// one step, an open file keeps its bytes when its name is renamed over or removed, a folder must
// exist before a file or folder is made in it, and a sync is always done. A file's modification
// time is a counter of this object that every change of the file advances, so two versions of a
// file never look the same. Locks are always held at once: one thread, one process.
// Not thread-safe, like the program it serves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/file_system.h"

namespace telmo::testing {

class MemoryFileSystem final : public platform::FileSystem {
 public:
  // Copies every file and folder below `from` on the disk to the same places below `to` here,
  // creating `to` and the folders above it.
  void CopyFromDisk(const std::filesystem::path& from, const std::filesystem::path& to);
  // Creates `folder` and every folder above it that is missing.
  void CreateFolders(const std::filesystem::path& folder);
  // Makes `path` a file holding `bytes`. REQUIRES: its folder exists.
  void Put(const std::filesystem::path& path, std::string_view bytes);
  // Keeps what the file system holds now, for Restore.
  void Snapshot();
  // Makes the file system hold again exactly what it held at the last Snapshot (nothing before
  // the first). Files opened before stay valid but are no longer named.
  void Restore();

  std::error_code Open(const std::filesystem::path& path, platform::OpenMode mode,
                       std::unique_ptr<platform::File>& file) override;
  std::error_code CreateReplacement(const std::filesystem::path& target,
                                    const std::filesystem::path& temporary,
                                    std::unique_ptr<platform::File>& file) override;
  // Always left to the caller's reads and writes.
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
  class MemoryFile;
  struct Node {
    std::string bytes;
    int64_t modified = 0;
    int names = 0;  // how many names it has here
  };
  // A name: the path's UTF-8 text, lexically normal, '/' between its parts, without a trailing
  // one. Files and folders are kept in one ordered map, so that a folder's entries follow it.
  using Key = std::string;
  static constexpr char kSeparator = '/';
  static Key KeyOf(const std::filesystem::path& path);
  static Key ParentOf(const Key& key);
  // The child of `folder` that `key` names ("" when it is no child of it).
  static std::string_view ChildName(const Key& folder, const Key& key);

  bool IsFolderKey(const Key& key) const;
  bool ParentExists(const Key& key) const;
  std::shared_ptr<Node> FileAt(const Key& key) const;
  // Names `key` `node`, replacing the file it named.
  void Name(const Key& key, std::shared_ptr<Node> node);
  void Unname(const Key& key);
  int64_t Tick() { return ++clock_; }

  // Every name: a file's node, or null for a folder.
  std::map<Key, std::shared_ptr<Node>> names_;
  int64_t clock_ = 0;
  std::map<Key, std::string> snapshot_files_;
  std::vector<Key> snapshot_folders_;
};

}  // namespace telmo::testing
