// What a power loss leaves. Each writing mode runs once through a test file system that records
// every change it makes (writes, creations, copies, renames, links, removals, syncs of files
// and folders), on an archive that holds an earlier run's output. From that record the test builds,
// at every sync and rename of the run and at a spread of points before them, the archive that a
// power loss at that moment could leave behind:
//  - a file holds what it held at its last sync (its later writes lost), or everything written;
//  - a folder holds the names it had at its last sync (later creations, renames and removals in
//    it lost), or every change made.
// In each such archive, before anything else runs, every table the archive's program opens by
// name is there and whole, as before the run or as after it (only an index may be missing while a
// commit is under way), and TELMO.INI holds one whole version of itself; after `recover` the
// output folder is exactly as before the run or as after it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/maintenance.h"
#include "files/paths.h"
#include "tests/support/test_archive.h"
#include "tests/support/test_file_system.h"
#include "tests/support/writing_samples.h"

namespace telmo {
namespace {
namespace fs = std::filesystem;
using testing::TestFileSystem;

// A path relative to the archive folder, '/' between its parts: how the model names files.
using Name = std::string;

Name Parent(const Name& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? Name() : name.substr(0, slash);
}

// The archive as the disk holds it through a run: files by contents (an inode each: what is on
// the disk for sure, and what was written), and each folder's names as they are now and as of
// the folder's last sync.
class DiskModel {
 public:
  explicit DiskModel(const std::map<std::string, std::string>& files) {
    for (const auto& [name, bytes] : files) {
      names_[name] = New(bytes, bytes);
      for (Name folder = Parent(name); !folder.empty(); folder = Parent(folder))
        folders_.insert(folder);
    }
    folders_.insert(Name());
    for (const Name& folder : folders_) durable_names_[folder] = EntriesOf(folder);
  }

  // Applies one change as the file system carried it out.
  void Apply(const struct TestFileSystem::Change& change, const fs::path& root) {
    using Call = TestFileSystem::Call;
    const Name path = NameOf(change.path, root);
    switch (change.call) {
      case Call::kCreate:
        names_[path] = New("", "");
        break;
      case Call::kWrite: {
        std::string& bytes = inodes_[names_.at(path)].written;
        if (bytes.size() < change.offset + change.bytes.size())
          bytes.resize(change.offset + change.bytes.size());
        bytes.replace(change.offset, change.bytes.size(), change.bytes);
        break;
      }
      case Call::kTruncate:
        inodes_[names_.at(path)].written.resize(change.offset);
        break;
      case Call::kCopy:
        names_[NameOf(change.to, root)] = New("", inodes_[names_.at(path)].written);
        break;
      case Call::kRename:
        if (folders_.contains(path)) {
          RenameFolder(path, NameOf(change.to, root));
        } else if (names_.contains(path)) {
          const size_t inode = names_.at(path);
          names_.erase(path);
          names_[NameOf(change.to, root)] = inode;
        }
        break;
      case Call::kLink:
        if (names_.contains(path)) names_[NameOf(change.to, root)] = names_.at(path);
        break;
      case Call::kRemove:
        names_.erase(path);
        break;
      case Call::kCreateFolder:
        folders_.insert(path);
        break;
      case Call::kRemoveFolder:
        folders_.erase(path);
        break;
      case Call::kSyncFile:
        if (names_.contains(path)) {
          Inode& inode = inodes_[names_.at(path)];
          inode.synced = inode.written;
        }
        break;
      case Call::kSyncFolder:
        durable_names_[path] = EntriesOf(path);
        break;
      default:
        break;
    }
  }

  // The files a power loss would leave: `names_synced`, each folder's names as of its last sync
  // (else every change); `data_synced`, each file's contents as of its last sync (else all that
  // was written).
  std::map<Name, std::string> Files(bool names_synced, bool data_synced) const {
    std::map<Name, std::string> files;
    for (const Name& folder : folders_) {
      const auto durable = durable_names_.find(folder);
      const std::map<Name, size_t> entries =
          names_synced
              ? (durable != durable_names_.end() ? durable->second : std::map<Name, size_t>())
              : EntriesOf(folder);
      for (const auto& [name, inode] : entries)
        files[name] = data_synced ? inodes_[inode].synced : inodes_[inode].written;
    }
    return files;
  }

 private:
  struct Inode {
    std::string synced;
    std::string written;
  };

  static Name NameOf(const fs::path& path, const fs::path& root) {
    std::string name = PathToUtf8(path.lexically_relative(root).lexically_normal());
    std::replace(name.begin(), name.end(), '\\', '/');
    return name == "." ? Name() : name;
  }
  // A folder renamed takes its files, its subfolders and what was synced of them along.
  void RenameFolder(const Name& from, const Name& to) {
    const auto moved = [&](const Name& name) -> std::optional<Name> {
      if (name == from) return to;
      if (name.starts_with(from + "/")) return to + name.substr(from.size());
      return std::nullopt;
    };
    const auto rename_keys = [&](auto& map) {
      std::remove_reference_t<decltype(map)> renamed;
      for (auto& [name, value] : map) renamed[moved(name).value_or(name)] = std::move(value);
      map = std::move(renamed);
    };
    rename_keys(names_);
    rename_keys(durable_names_);
    for (auto& [folder, entries] : durable_names_) rename_keys(entries);
    std::set<Name> folders;
    for (const Name& folder : folders_) folders.insert(moved(folder).value_or(folder));
    folders_ = std::move(folders);
  }
  size_t New(std::string synced, std::string written) {
    inodes_.push_back({std::move(synced), std::move(written)});
    return inodes_.size() - 1;
  }
  std::map<Name, size_t> EntriesOf(const Name& folder) const {
    std::map<Name, size_t> entries;
    for (const auto& [name, inode] : names_) {
      if (Parent(name) == folder) entries[name] = inode;
    }
    return entries;
  }

  std::vector<Inode> inodes_;
  std::map<Name, size_t> names_;
  std::set<Name> folders_;
  std::map<Name, std::map<Name, size_t>> durable_names_;
};

// A file of a run that stands for another, or the run's own bookkeeping.
bool Bookkeeping(const Name& name) {
  const std::string file = name.substr(name.rfind('/') + 1);
  return file.starts_with("telmo-new~") || file.starts_with("telmo-import.") ||
         file.ends_with(".tmp") || name.find("telmo-undo") != std::string::npos;
}

void Materialize(const fs::path& dir, const std::map<Name, std::string>& files) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& [name, bytes] : files) {
    const fs::path path = dir / PathFromUtf8(name);
    fs::create_directories(path.parent_path());
    testing::WriteFile(path, bytes);
  }
}

// The archive's files without the lock files, which a run or `recover` leaves as it finds them.
std::map<Name, std::string> WithoutLocks(std::map<Name, std::string> files) {
  std::erase_if(files, [](const auto& file) { return file.first.ends_with("telmo-import.lock"); });
  return files;
}

// The names whose files differ between `a` and `b`, for a failure's message.
std::string Differences(const std::map<Name, std::string>& a,
                        const std::map<Name, std::string>& b) {
  std::string names;
  for (const auto& [name, bytes] : a) {
    if (!b.contains(name))
      names += "+" + name + " ";
    else if (b.at(name) != bytes)
      names += "~" + name + " ";
  }
  for (const auto& [name, bytes] : b) {
    if (!a.contains(name)) names += "-" + name + " ";
  }
  return names;
}

class PowerLossTest : public ::testing::TestWithParam<testing::RecordSample> {};

TEST_P(PowerLossTest, APowerLossAtAnySyncOrRenameLeavesEveryTableWholeAndRecoverable) {
  const testing::RecordSample& sample = GetParam();
  testing::TempArchive archive;
  const ImportMode& mode = testing::Mode(sample.mode);
  testing::RunMode(mode, archive, testing::SampleInput(sample.file));
  const fs::path input = archive.dir().string() + "-input";
  testing::WriteFile(input, testing::RepeatedRecords(sample, 3));
  const auto before = WithoutLocks(testing::FilesBelow(archive.dir()));

  TestFileSystem recorder;
  testing::RunMode(mode, archive, input, recorder);
  const auto after = WithoutLocks(testing::FilesBelow(archive.dir()));
  ASSERT_NE(before, after);
  fs::remove(input);

  // The model carried through the whole run must come to what the run left on the disk.
  const std::vector<struct TestFileSystem::Change>& changes = recorder.changes();
  {
    DiskModel whole(before);
    for (const auto& change : changes) whole.Apply(change, archive.dir());
    const auto modelled = WithoutLocks(whole.Files(false, false));
    for (const auto& [name, bytes] : after)
      EXPECT_TRUE(modelled.contains(name) && modelled.at(name) == bytes) << name << " differs";
    for (const auto& [name, bytes] : modelled) EXPECT_TRUE(after.contains(name)) << name;
    ASSERT_FALSE(HasFailure()) << "the record misses a change";
  }

  // TELMO.INI as before the run and as each rename made it during the run.
  std::set<std::string> settings_versions = {before.at("TELMO.INI")};
  // The tables and text files the archive's program opens by name, present before and after.
  std::vector<Name> live;
  for (const auto& [name, bytes] : after) {
    if (!Bookkeeping(name) && before.contains(name) && name != "TELMO.INI") live.push_back(name);
  }

  using Call = TestFileSystem::Call;
  const auto is_cut = [&](size_t i) {
    const Call call = changes[i].call;
    return call == Call::kSyncFile || call == Call::kSyncFolder || call == Call::kRename ||
           call == Call::kRemove || i % 25 == 0;
  };
  const fs::path work = archive.dir().string() + "-lost";
  DiskModel model(before);
  int cuts = 0;
  for (size_t i = 0; i < changes.size(); ++i) {
    model.Apply(changes[i], archive.dir());
    if (changes[i].call == Call::kRename) {
      const auto now = model.Files(false, false);
      if (now.contains("TELMO.INI")) settings_versions.insert(now.at("TELMO.INI"));
    }
    if (!is_cut(i)) continue;
    ++cuts;
    for (const bool names_synced : {true, false}) {
      for (const bool data_synced : {true, false}) {
        SCOPED_TRACE("power lost after change " + std::to_string(i + 1) + " of " +
                     std::to_string(changes.size()) + (names_synced ? ", names as synced" : "") +
                     (data_synced ? ", data as synced" : ""));
        const auto left = model.Files(names_synced, data_synced);
        const bool committing = std::any_of(left.begin(), left.end(), [](const auto& file) {
          return file.first.ends_with("telmo-import.journal");
        });
        for (const Name& name : live) {
          if (!left.contains(name)) {
            if (!(testing::IndexFile(name) && committing)) ADD_FAILURE() << name << " is missing";
            continue;
          }
          const std::string& bytes = left.at(name);
          EXPECT_TRUE(bytes == before.at(name) || bytes == after.at(name))
              << name << " is neither as before the run nor as after it";
        }
        ASSERT_TRUE(left.contains("TELMO.INI")) << "TELMO.INI is missing";
        EXPECT_TRUE(settings_versions.contains(left.at("TELMO.INI")))
            << "TELMO.INI is not one whole version of itself (" << left.at("TELMO.INI").size()
            << " bytes)";

        Materialize(work, left);
        ASSERT_EQ(RunRecover(work, platform::SystemFileSystem()), 0);
        const auto recovered = WithoutLocks(testing::FilesBelow(work));
        std::map<Name, std::string> recovered_tables, before_tables, after_tables;
        for (const auto& [files, tables] :
             {std::pair{&recovered, &recovered_tables}, std::pair{&before, &before_tables},
              std::pair{&after, &after_tables}}) {
          for (const auto& [name, bytes] : *files) {
            // TELMO.INI is checked above; the temporary file of its replacement, which a stop
            // before its rename leaves beside it, is no output of the run.
            // The undo set's manifest holds the modification times of the files it describes,
            // which the rebuilt archive cannot keep: it is compared by its presence alone.
            if (name != "TELMO.INI" && !name.ends_with(".tmp"))
              (*tables)[name] = name.ends_with("telmo-undo/manifest.txt") ? "" : bytes;
          }
        }
        EXPECT_TRUE(recovered_tables == before_tables || recovered_tables == after_tables)
            << "after recover the archive is neither as before the run nor as after it: "
            << Differences(recovered_tables, before_tables) << "against before; "
            << Differences(recovered_tables, after_tables) << "against after";
        if (::testing::Test::HasFailure()) {
          fs::remove_all(work);
          return;
        }
      }
    }
  }
  EXPECT_GT(cuts, 10);
  fs::remove_all(work);
}

INSTANTIATE_TEST_SUITE_P(WritingModes, PowerLossTest,
                         ::testing::ValuesIn(testing::WritingSamples()),
                         [](const ::testing::TestParamInfo<testing::RecordSample>& info) {
                           return testing::SampleTestName(info.param);
                         });

}  // namespace
}  // namespace telmo
