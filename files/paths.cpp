#include "files/paths.h"

#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "files/atomic_file.h"
#include "text/codepage.h"
#include "platform/error.h"
#include "files/output_transaction.h"

namespace telmo {
namespace fs = std::filesystem;

// What a session has found: names resolved to existing files, and the entries of folders by their
// lower-case names. Only existing entries are remembered, so a file created later is found by the
// next resolution; a file deleted through RemoveFile is forgotten. Names looked up
// among the session's temporary files are remembered with the answer (none: not one of them) while
// the set of temporary files stays as it was (OutputTransactions::generation).
struct FileSession::Resolved {
  std::unordered_map<std::string, fs::path> names;    // 1251 name as given -> path
  std::unordered_map<std::string, fs::path> entries;  // folder '\0' lower-case component -> path
  uint64_t shadows_generation = 0;
  std::unordered_map<std::string, std::optional<fs::path>> shadows;
};

namespace {

// A 1251 name component as a path. Built from UTF-8 code units, so that on Windows the name
// becomes UTF-16 without passing through the machine's ANSI code page.
fs::path PathFrom1251(std::string_view component_1251) {
  return PathFromUtf8(Utf8From1251(component_1251));
}

// The root that `name` begins with, and its length: a root folder ("\", "/"), and on Windows a
// drive ("C:\") or a network share ("\\server\share\"); an empty path for a relative name.
fs::path RootOf(std::string_view name, size_t& length) {
  std::string_view drive_or_share;
  length = platform::DriveOrShareRoot(name, drive_or_share);
  if (length > 0) {
    // One spelling of a drive, so that two names of one folder give equal paths.
    std::string root(drive_or_share);
    if (root.size() == 2 && root[1] == ':' && root[0] >= 'a' && root[0] <= 'z')
      root[0] = static_cast<char>(root[0] - 'a' + 'A');
    return PathFrom1251(root + "\\");
  }
  if (!name.empty() && (name[0] == '\\' || name[0] == '/')) {
    length = 1;
    return fs::path("/");
  }
  return fs::path();
}

std::string EntryKey(const fs::path& dir, std::string_view lower_component) {
  std::string key = PathToUtf8(dir);
  key.push_back('\0');
  key.append(lower_component);
  return key;
}

}  // namespace

// The entry of `dir` whose name equals `component` without regard to case, if any. The name as
// written and its lower-case form (the form new files are created under) are tried before the
// folder is scanned; a scan remembers every entry of the folder.
bool FileSession::FindEntry(const fs::path& dir, std::string_view component, fs::path& found) {
  auto& entries = resolved_->entries;
  const std::string wanted = Lower1251(component);
  const auto known = entries.find(EntryKey(dir, wanted));
  if (known != entries.end()) {
    found = known->second;
    return true;
  }
  platform::FileSystem& files = files_;
  for (const fs::path& candidate :
       {dir / PathFrom1251(component), dir / PathFrom1251(LowerLatin(component))}) {
    if (files.Exists(candidate)) {
      found = platform::StoredSpelling(candidate);
      entries.emplace(EntryKey(dir, wanted), found);
      return true;
    }
  }
  bool matched = false;
  std::vector<fs::path> names;
  (void)files.List(dir, names);  // an unreadable folder has no entry to match
  for (const fs::path& name : names) {
    const std::string lower = Lower1251(PathTo1251(name));
    const fs::path entry = dir / name;
    entries.try_emplace(EntryKey(dir, lower), entry);
    if (!matched && lower == wanted) {
      found = entry;
      matched = true;
    }
  }
  return matched;
}

FileSession::FileSession(platform::FileSystem& files)
    : files_(files),
      resolved_(std::make_unique<Resolved>()),
      transactions_(std::make_unique<OutputTransactions>(*this)) {}

FileSession::~FileSession() {
  // The transactions remove their temporary files through this session's functions.
  transactions_.reset();
}

void FileSession::ForgetResolvedPaths() {
  resolved_->names.clear();
  resolved_->entries.clear();
  resolved_->shadows.clear();
}

void FileSession::AddKeeper(FileKeeper* keeper) {
  keepers_.push_back(keeper);
}

void FileSession::RemoveKeeper(FileKeeper* keeper) {
  std::erase(keepers_, keeper);
}

void FileSession::BeforeUse(const fs::path& path, FileUse use) const {
  for (FileKeeper* keeper : keepers_) keeper->BeforeFileUse(path, use);
}

fs::path FileSession::ResolveItself(std::string_view name_1251) {
  auto& names = resolved_->names;
  const auto known = names.find(std::string(name_1251));
  if (known != names.end()) return known->second;
  std::vector<std::string_view> components;
  size_t begin = 0;
  fs::path path = RootOf(name_1251, begin);
  for (size_t i = begin; i <= name_1251.size(); ++i) {
    if (i == name_1251.size() || name_1251[i] == '\\' || name_1251[i] == '/') {
      if (i > begin) components.push_back(name_1251.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  bool exists = true;
  for (std::string_view component : components) {
    if (component == "." || component == "..") {
      path /= PathFrom1251(component);
      continue;
    }
    fs::path found;
    if (exists && FindEntry(path.empty() ? fs::path(".") : path, component, found)) {
      path = path.empty() ? found.filename() : found;
    } else {
      exists = false;
      path /= PathFrom1251(component);
    }
  }
  if (exists) names.emplace(name_1251, path);
  return path;
}

fs::path FileSession::Resolve(std::string_view name_1251) {
  // A file the run writes is found by its name in its folder, before a search of the folder for
  // a file that, under its own name, is not there yet. Converters open the same few names again
  // and again: the answer is remembered until the run's set of temporary files changes.
  const OutputTransactions& transactions = *transactions_;
  if (!transactions.empty()) {
    Resolved& resolved = *resolved_;
    if (resolved.shadows_generation != transactions.generation()) {
      resolved.shadows.clear();
      resolved.shadows_generation = transactions.generation();
    }
    auto [known, added] = resolved.shadows.try_emplace(std::string(name_1251));
    if (added) known->second = transactions.ShadowOf(Created(name_1251));
    if (known->second) return *known->second;
  }
  return ResolveItself(name_1251);
}

fs::path FileSession::Created(std::string_view name_1251) {
  const size_t separator = name_1251.find_last_of("\\/");
  if (separator == std::string_view::npos) return PathFrom1251(name_1251);
  const fs::path folder = ResolveItself(name_1251.substr(0, separator + 1));
  return folder / PathFrom1251(name_1251.substr(separator + 1));
}

fs::path FileSession::WritePath(const fs::path& target, OutputKind kind, bool keep_contents) {
  return transactions_->WritePath(target, kind, keep_contents);
}

bool FileSession::Exists(std::string_view name_1251) {
  return files_.Exists(Resolve(name_1251));
}

void FileSession::CreateFolder(std::string_view name_1251) {
  (void)files_.CreateFolder(Resolve(name_1251));  // the callers test later
}

void FileSession::DeleteFile(std::string_view name_1251) {
  RemoveFile(Resolve(name_1251));
}

void FileSession::RemoveFile(const fs::path& path) {
  BeforeUse(path, FileUse::kReplaced);
  (void)files_.Remove(path);
  std::erase_if(resolved_->names, [&](const auto& entry) { return entry.second == path; });
  std::erase_if(resolved_->entries, [&](const auto& entry) { return entry.second == path; });
}

bool FileSession::CopyFileOver(std::string_view from_1251, std::string_view to_1251,
                               OutputKind kind) {
  const fs::path from = Resolve(from_1251);
  BeforeUse(from, FileUse::kRead);
  if (!files_.IsFile(from)) return false;
  // Only a copy that will be written becomes an output of the run.
  const fs::path to = WritePath(ResolveItself(to_1251), kind);
  BeforeUse(to, FileUse::kReplaced);
  AtomicFile target(files_, to);
  target.WriteContentsOf(from);
  target.Commit();
  return true;
}

}  // namespace telmo
