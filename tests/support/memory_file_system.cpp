/*
 * Keeps a tree of files and folders in memory behind the platform's file interface, so that code
 * working on files can run without a disk. Every path is first turned into one normal text key,
 * and the sorted map names_ leads from it to a node, or to null for a folder. Names and open files
 * share ownership of a node, so its bytes live on after a remove or a replacement while a handle
 * is open. The node's own count of names tells whether it can still be reached by path. Snapshot
 * and Restore save and bring back the whole tree.
 */
#include "tests/support/memory_file_system.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <type_traits>
#include <utility>

#include "text/path_text.h"

namespace telmo::testing {
namespace fs = std::filesystem;
namespace {

std::error_code Code(std::errc error) {
  return std::make_error_code(error);
}

}  // namespace

// An open file: its node, which outlives its names.
class MemoryFileSystem::MemoryFile final : public platform::File {
 public:
  // The reference to the owner is needed for its Tick on each change, so an open file must not
  // outlive the file system.
  MemoryFile(MemoryFileSystem& owner, std::shared_ptr<Node> node, bool writable)
      : owner_(owner), node_(std::move(node)), writable_(writable) {}

  std::error_code ReadAt(uint64_t offset, char* data, size_t size, size_t& read) override {
    const std::string& bytes = node_->bytes;
    // Reading at or past the end gives 0 bytes and no error. With 10 bytes, a read of 5 at offset
    // 8 gives 2.
    read = offset >= bytes.size() ? 0 : std::min<size_t>(size, bytes.size() - offset);
    if (read > 0) std::copy_n(bytes.data() + offset, read, data);
    return {};
  }
  std::error_code WriteAt(uint64_t offset, std::string_view data) override {
    if (!writable_) return Code(std::errc::bad_file_descriptor);
    std::string& bytes = node_->bytes;
    // A write past the end fills the gap with zero bytes: with 3 bytes, 2 written at offset 5 make
    // 7, of which the fourth and fifth are zero.
    if (bytes.size() < offset + data.size()) bytes.resize(offset + data.size());
    bytes.replace(offset, data.size(), data);
    node_->modified = owner_.Tick();
    return {};
  }
  std::error_code Status(platform::FileStatus& status) override {
    // The last value turns false once the file has been removed or replaced while it was open.
    status = {node_->bytes.size(), node_->modified, node_->names > 0};
    return {};
  }
  std::error_code Truncate(uint64_t size) override {
    if (!writable_) return Code(std::errc::bad_file_descriptor);
    // Also lengthens: a size beyond the present one adds zero bytes.
    node_->bytes.resize(size);
    node_->modified = owner_.Tick();
    return {};
  }
  // Nothing is left to flush, as each write goes straight into the node.
  std::error_code Close() override { return {}; }

 private:
  MemoryFileSystem& owner_;
  std::shared_ptr<Node> node_;
  bool writable_;
};

// Gives every spelling of a path the same key, without which one file could sit in the map under
// two names.
MemoryFileSystem::Key MemoryFileSystem::KeyOf(const fs::path& path) {
  const auto text = [](const fs::path& p) {
    // A POSIX path is its UTF-8 text already, '/' between its parts.
    if constexpr (std::is_same_v<fs::path::value_type, char>) {
      return p.native();
    } else {
      const std::u8string utf8 = p.generic_u8string();
      return Key(utf8.begin(), utf8.end());
    }
  };
  // For /a/./b/../c/ the normal form is /a/c/, and the trailing separator is dropped further down,
  // leaving /a/c.
  Key key = text(path);
  // Most names are normal already; only those with "." or ".." parts or doubled separators need
  // the library's work.
  if (key.find("/.") != Key::npos || key.find("//", 1) != Key::npos || key.starts_with('.'))
    key = text(path.lexically_normal());
  // A root, / or a drive such as C:/, keeps its separator, because without it the key would no
  // longer mean the root.
  const bool root = key.size() == 1 || (key.size() == 3 && key[1] == ':');
  if (!root && key.size() > 1 && key.back() == kSeparator) key.pop_back();
  return key;
}

// The parent of /a/b is /a, that of /a is /, and a root is its own parent, which callers use to
// notice the top. A name without a separator has an empty parent.
MemoryFileSystem::Key MemoryFileSystem::ParentOf(const Key& key) {
  const size_t slash = key.rfind(kSeparator);
  if (slash == Key::npos) return {};
  const bool root = slash == 0 || (slash == 2 && key[1] == ':');
  return key.substr(0, root ? slash + 1 : slash);
}

// Returns the last part of key if it lies directly in folder, otherwise an empty view. For the
// folder /a, the key /a/b gives b, while /a/b/c is too deep and /ab/c fails the separator check.
// The view points into key and is valid only as long as that string.
std::string_view MemoryFileSystem::ChildName(const Key& folder, const Key& key) {
  const size_t from = folder.ends_with(kSeparator) ? folder.size() : folder.size() + 1;
  if (key.size() <= from || !key.starts_with(folder) || key[from - 1] != kSeparator ||
      key.find(kSeparator, from) != Key::npos)
    return {};
  return std::string_view(key).substr(from);
}

bool MemoryFileSystem::IsFolderKey(const Key& key) const {
  const auto found = names_.find(key);
  return found != names_.end() && found->second == nullptr;
}

// A root passes without being in the map, as it is its own parent. Any other key needs its parent
// present as a folder, not as a file.
bool MemoryFileSystem::ParentExists(const Key& key) const {
  const Key parent = ParentOf(key);
  return parent == key || IsFolderKey(parent);
}

// Null stands for both a missing name and a folder, so callers that must tell them apart ask
// IsFolderKey as well.
std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::FileAt(const Key& key) const {
  const auto found = names_.find(key);
  return found == names_.end() ? nullptr : found->second;
}

// Gives a node one more name, taking the key from the file that held it. Copy, Rename and Link
// rule out a folder at the key beforehand, since Unname leaves folders alone and emplace does not
// overwrite.
void MemoryFileSystem::Name(const Key& key, std::shared_ptr<Node> node) {
  Unname(key);
  ++node->names;
  names_.emplace(key, std::move(node));
}

void MemoryFileSystem::Unname(const Key& key) {
  const auto found = names_.find(key);
  if (found == names_.end() || found->second == nullptr) return;
  // Counted down before the erase, which may free the node if no open file holds it.
  --found->second->names;
  names_.erase(found);
}

void MemoryFileSystem::CreateFolders(const fs::path& folder) {
  // Climbs from the deepest folder to the top: /a/b, then /a, then /. Entries already there are
  // left as they are. A relative path ends the loop with an empty key, a root by being its own
  // parent.
  for (Key key = KeyOf(folder); !key.empty(); key = ParentOf(key)) {
    names_.try_emplace(key, nullptr);
    if (ParentOf(key) == key) break;
  }
}

// Makes a fresh node instead of refilling the old one, so a handle already open on the path keeps
// the earlier bytes. The parent folder is not asked for.
void MemoryFileSystem::Put(const fs::path& path, std::string_view bytes) {
  auto node = std::make_shared<Node>();
  node->bytes = bytes;
  node->modified = Tick();
  Name(KeyOf(path), std::move(node));
}

// Mirrors a folder from the disk, keeping the paths relative to it. Entries that are neither
// folders nor regular files are passed over.
void MemoryFileSystem::CopyFromDisk(const fs::path& from, const fs::path& to) {
  CreateFolders(to);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(from)) {
    const fs::path here = to / entry.path().lexically_relative(from);
    if (entry.is_directory()) {
      names_.try_emplace(KeyOf(here), nullptr);
    } else if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      Put(here, bytes.str());
    }
  }
}

void MemoryFileSystem::Snapshot() {
  snapshot_files_.clear();
  snapshot_folders_.clear();
  for (const auto& [key, node] : names_) {
    if (node == nullptr) {
      snapshot_folders_.push_back(key);
    } else {
      // The bytes are copied, not the node, because open files write into nodes in place and would
      // change the snapshot too. Linked names are saved separately and come back as separate
      // files.
      snapshot_files_.emplace(key, node->bytes);
    }
  }
}

void MemoryFileSystem::Restore() {
  for (const auto& [key, node] : names_) {
    // Open files may still hold these nodes. With the count down to zero, their Status reports
    // that they have no name any more.
    if (node != nullptr) --node->names;
  }
  names_.clear();
  for (const Key& key : snapshot_folders_) names_.emplace(key, nullptr);
  // New nodes are built from copies, so the snapshot stays intact and can be restored again.
  for (const auto& [key, bytes] : snapshot_files_) {
    auto node = std::make_shared<Node>();
    node->bytes = bytes;
    node->modified = Tick();
    node->names = 1;
    names_.emplace(key, std::move(node));
  }
}

std::error_code MemoryFileSystem::Open(const fs::path& path, platform::OpenMode mode,
                                       std::unique_ptr<platform::File>& file) {
  const Key key = KeyOf(path);
  const auto found = names_.find(key);
  if (found != names_.end() && found->second == nullptr) return Code(std::errc::is_a_directory);
  std::shared_ptr<Node> node = found == names_.end() ? nullptr : found->second;
  if (mode == platform::OpenMode::kCreate) {
    if (!ParentExists(key)) return Code(std::errc::no_such_file_or_directory);
    if (node == nullptr) {
      node = std::make_shared<Node>();
      node->names = 1;
      // The lookup above ended at the end of the map, which serves as the hint here. The count was
      // set to 1 by hand because this path does not go through Name.
      names_.emplace_hint(found, key, node);
    }
    // An existing file is emptied in place, so its other names and open handles see it empty as
    // well.
    node->bytes.clear();
    node->modified = Tick();
  } else if (node == nullptr) {
    return Code(std::errc::no_such_file_or_directory);
  }
  file =
      std::make_unique<MemoryFile>(*this, std::move(node), mode != platform::OpenMode::kReadOnly);
  return {};
}

std::error_code MemoryFileSystem::CreateReplacement(const fs::path& /*target*/,
                                                    const fs::path& temporary,
                                                    std::unique_ptr<platform::File>& file) {
  // Only the temporary file is opened. The target keeps its bytes until something is renamed over
  // it.
  return Open(temporary, platform::OpenMode::kCreate, file);
}

std::error_code MemoryFileSystem::CopyInSystem(platform::File& /*from*/, platform::File& /*to*/,
                                               uint64_t /*offset*/, uint64_t& copied) {
  // Reports that nothing was copied, so the bytes have to be moved by reading and writing.
  copied = 0;
  return Code(std::errc::not_supported);
}

std::error_code MemoryFileSystem::Copy(const fs::path& from, const fs::path& to) {
  const std::shared_ptr<Node> source = FileAt(KeyOf(from));
  const Key target = KeyOf(to);
  if (source == nullptr || !ParentExists(target)) return Code(std::errc::no_such_file_or_directory);
  if (IsFolderKey(target)) return Code(std::errc::is_a_directory);
  // A separate node, unlike Link: later writes to one file do not show in the other.
  auto copy = std::make_shared<Node>();
  copy->bytes = source->bytes;
  copy->modified = Tick();
  Name(target, std::move(copy));
  return {};
}

std::error_code MemoryFileSystem::Rename(const fs::path& from, const fs::path& to) {
  const Key source = KeyOf(from);
  const Key target = KeyOf(to);
  if (!ParentExists(target)) return Code(std::errc::no_such_file_or_directory);
  if (std::shared_ptr<Node> node = FileAt(source)) {
    if (IsFolderKey(target)) return Code(std::errc::is_a_directory);
    if (source == target) return {};
    // The local pointer keeps the node alive between its two names. Name then drops any file that
    // stood at the target, so a rename replaces it.
    Unname(source);
    Name(target, std::move(node));
    return {};
  }
  if (!IsFolderKey(source)) return Code(std::errc::no_such_file_or_directory);
  if (FileAt(target) != nullptr) return Code(std::errc::not_a_directory);
  std::vector<fs::path> inside;
  // An existing folder may be replaced only when it is empty, or the names inside it would mix
  // with those moved in.
  if (IsFolderKey(target) && (List(target, inside) || !inside.empty()))
    return Code(std::errc::directory_not_empty);
  // A folder cannot go below itself. The separator matters: /a to /a/b is refused, while /a to /ab
  // is fine.
  if (target.starts_with(source + kSeparator)) return Code(std::errc::invalid_argument);
  // The folder and every name below it move.
  std::vector<std::pair<Key, std::shared_ptr<Node>>> moved;
  moved.emplace_back(target, nullptr);
  names_.erase(source);
  const Key prefix = source + kSeparator;
  // The map is sorted, so everything below the folder stands in one run from the prefix on. The
  // names are gathered first and put back afterwards, which keeps the loop from meeting names it
  // has just moved.
  for (auto it = names_.lower_bound(prefix); it != names_.end() && it->first.starts_with(prefix);) {
    // Only the front is exchanged: moving /a to /b turns /a/x into /b/x. The counts stay as they
    // are, since each node keeps as many names as before.
    moved.emplace_back(target + it->first.substr(source.size()), std::move(it->second));
    it = names_.erase(it);
  }
  names_.erase(target);
  for (auto& [key, node] : moved) names_.emplace(key, std::move(node));
  return {};
}

std::error_code MemoryFileSystem::Link(const fs::path& existing, const fs::path& link) {
  std::shared_ptr<Node> node = FileAt(KeyOf(existing));
  const Key name = KeyOf(link);
  if (node == nullptr || !ParentExists(name)) return Code(std::errc::no_such_file_or_directory);
  // Unlike Rename, a link never replaces what is already at its name.
  if (FileAt(name) != nullptr || IsFolderKey(name)) return Code(std::errc::file_exists);
  Name(name, std::move(node));
  return {};
}

std::error_code MemoryFileSystem::Remove(const fs::path& path) {
  const Key key = KeyOf(path);
  if (IsFolderKey(key)) return Code(std::errc::is_a_directory);
  if (FileAt(key) == nullptr) return Code(std::errc::no_such_file_or_directory);
  Unname(key);
  return {};
}

std::error_code MemoryFileSystem::CreateFolder(const fs::path& path) {
  const Key key = KeyOf(path);
  // An existing folder counts as success. Only one level is made, so the parent has to exist,
  // unlike in CreateFolders.
  if (IsFolderKey(key)) return {};
  if (FileAt(key) != nullptr) return Code(std::errc::file_exists);
  if (!ParentExists(key)) return Code(std::errc::no_such_file_or_directory);
  names_.emplace(key, nullptr);
  return {};
}

std::error_code MemoryFileSystem::RemoveFolder(const fs::path& path) {
  const Key key = KeyOf(path);
  if (!IsFolderKey(key)) return Code(std::errc::no_such_file_or_directory);
  std::vector<fs::path> inside;
  if (const std::error_code error = List(key, inside)) return error;
  // Erasing a folder that still has entries would leave their names in the map without a parent.
  if (!inside.empty()) return Code(std::errc::directory_not_empty);
  names_.erase(key);
  return {};
}

// There is nothing to bring to a disk, but a missing file is still an error, so a sync of the
// wrong path is noticed.
std::error_code MemoryFileSystem::SyncFile(const fs::path& path) {
  return FileAt(KeyOf(path)) != nullptr ? std::error_code()
                                        : Code(std::errc::no_such_file_or_directory);
}

std::error_code MemoryFileSystem::SyncFolder(const fs::path& folder) {
  return IsFolderKey(KeyOf(folder)) ? std::error_code()
                                    : Code(std::errc::no_such_file_or_directory);
}

std::error_code MemoryFileSystem::List(const fs::path& folder, std::vector<fs::path>& names) {
  names.clear();
  const Key key = KeyOf(folder);
  if (!IsFolderKey(key)) return Code(std::errc::no_such_file_or_directory);
  // The names below the folder follow it in the map, its entries among them.
  const Key prefix = key.ends_with(kSeparator) ? key : key + kSeparator;
  for (auto it = names_.lower_bound(prefix); it != names_.end() && it->first.starts_with(prefix);
       ++it) {
    // Deeper names share the prefix as well; ChildName gives an empty view for them, so only
    // direct entries are listed, without the folder's path.
    const std::string_view child = ChildName(key, it->first);
    if (!child.empty()) names.push_back(PathFromUtf8(child));
  }
  return {};
}

std::error_code MemoryFileSystem::KindOf(const fs::path& path, Kind& kind) {
  const auto found = names_.find(KeyOf(path));
  if (found == names_.end()) return Code(std::errc::no_such_file_or_directory);
  kind = found->second == nullptr ? Kind::kFolder : Kind::kFile;
  return {};
}

// Answers for files only: a folder is reported as not found. The last value is true because the
// node was just reached by a name.
std::error_code MemoryFileSystem::StatusOf(const fs::path& path, platform::FileStatus& status) {
  const std::shared_ptr<Node> node = FileAt(KeyOf(path));
  if (node == nullptr) return Code(std::errc::no_such_file_or_directory);
  status = {node->bytes.size(), node->modified, true};
  return {};
}

// The answer is fixed: neither the file, the offset nor the wait flag is looked at, and the lock
// object is left as it came.
platform::FileLock::Result MemoryFileSystem::Lock(const fs::path& /*file*/, uint32_t /*offset*/,
                                                  bool /*wait*/, platform::FileLock& /*lock*/) {
  return platform::FileLock::Result::kHeld;
}

}  // namespace telmo::testing
