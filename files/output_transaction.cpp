#include "files/output_transaction.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <memory>
#include <sstream>
#include <system_error>

#include "files/atomic_file.h"
#include "files/paths.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "text/codepage.h"

namespace telmo {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kShadowPrefix = "telmo-new~";
constexpr std::string_view kJournal = "telmo-import.journal";
constexpr std::string_view kUndoSet = "telmo-undo";
constexpr std::string_view kUndoSetNew = "telmo-undo.new";
constexpr std::string_view kManifest = "manifest.txt";
// The first line of a journal, with the form of its checksums after it (Checksum). Journals and
// undo sets of the first form are still read, and their files checked by that form.
constexpr std::string_view kJournalHeader = "telmo-import journal ";

// The name of a file in lower case: names that differ only in letter case name one file to the
// archive's program.
std::string FoldedName(const fs::path& path) {
  return Lower1251(PathTo1251(path.filename()));
}

bool Exists(FileSession& session, const fs::path& path) {
  return session.files().Exists(path);
}

// Throws the error of kind kIo naming `path`, with `error`'s text when it holds a failure.
[[noreturn]] void Fail(std::string_view what, const fs::path& path, std::error_code error = {}) {
  const std::string named = std::string(what) + " " + PathToUtf8(path.filename());
  if (error) throw FileError(error, named);
  throw Error::Io(named);
}

void Rename(FileSession& session, const fs::path& from, const fs::path& to) {
  if (const std::error_code error = session.files().Rename(from, to))
    Fail("не удаётся переименовать " + PathToUtf8(from.filename()) + " в", to, error);
}

void Remove(FileSession& session, const fs::path& path) {
  // A table the engine keeps open is let go of first (needed on Windows).
  session.RemoveFile(path);
  if (Exists(session, path)) Fail("не удаётся удалить", path);
}

void RemoveTree(FileSession& session, const fs::path& folder) {
  std::vector<fs::path> names;
  if (!session.files().List(folder, names)) {
    for (const fs::path& name : names) Remove(session, folder / name);
  }
  (void)session.files().RemoveFolder(folder);
  if (Exists(session, folder)) Fail("не удаётся удалить", folder);
}

void SyncFolder(FileSession& session, const fs::path& folder) {
  if (const std::error_code error = session.files().SyncFolder(folder))
    Fail("не удаётся сохранить на диске папку", folder, error);
}

// Whether `name` is a plain name of a file in the folder that a journal or an undo manifest
// belongs to: no separator, drive, parent or the folder itself, no name that Windows takes for a
// device ("NUL", "com1.txt") and none that it would shorten (a trailing dot or blank).
bool PlainFileName(std::string_view name) {
  if (name.empty() || name.back() == '.' || name.back() == ' ') return false;
  for (const char c : name) {
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  std::string stem(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (stem == "NUL" || stem == "CON" || stem == "PRN" || stem == "AUX") return false;
  const bool numbered = stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT"));
  return !(numbered && stem[3] >= '1' && stem[3] <= '9');
}

// A whole decimal number written as the journal writes it, nothing around it; nullopt otherwise.
template <typename Number>
std::optional<Number> ParseNumber(std::string_view text) {
  Number value{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// What tells whether a file changed since it was written.
struct Stamp {
  uint64_t size = 0;
  int64_t modified = 0;
  uint64_t checksum = 0;
  bool operator==(const Stamp&) const = default;
};

// How a stamp's checksum is taken; a journal names the form its stamps have.
enum class Checksum {
  kOneLane = 1,   // FNV-1a over the bytes, eight at a time
  kFourLanes = 2  // the same in four lanes, over every fourth word each: several times faster
};
constexpr Checksum kChecksumNow = Checksum::kFourLanes;

std::optional<Stamp> StampOf(FileSession& session, const fs::path& file, Checksum form) {
  Stamp stamp;
  platform::FileStatus status;
  if (session.files().StatusOf(file, status)) return std::nullopt;
  stamp.size = status.size;
  stamp.modified = status.modified_ns;
  std::unique_ptr<platform::File> in;
  if (session.files().Open(file, platform::OpenMode::kReadOnly, in)) return std::nullopt;
  constexpr uint64_t kBasis = 14695981039346656037ull;
  constexpr uint64_t kPrime = 1099511628211ull;
  const int lanes = form == Checksum::kFourLanes ? 4 : 1;
  uint64_t hash[4] = {kBasis, kBasis, kBasis, kBasis};
  // A whole number of rounds of four words: every read but the last fills the buffer, so each
  // word goes to the same lane however the file is read.
  constexpr size_t kBufferSize = size_t{1} << 16;
  const auto buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
  auto word_at = [&](size_t at) {
    uint64_t word;
    std::memcpy(&word, buffer.get() + at, 8);
    return word;
  };
  size_t count = 0;
  for (uint64_t offset = 0;; offset += count) {
    if (in->ReadAt(offset, buffer.get(), kBufferSize, count)) return std::nullopt;
    if (count == 0) break;
    size_t i = 0;
    if (lanes == 4) {
      for (; i + 32 <= count; i += 32) {
        hash[0] = (hash[0] ^ word_at(i)) * kPrime;
        hash[1] = (hash[1] ^ word_at(i + 8)) * kPrime;
        hash[2] = (hash[2] ^ word_at(i + 16)) * kPrime;
        hash[3] = (hash[3] ^ word_at(i + 24)) * kPrime;
      }
    }
    for (; i + 8 <= count; i += 8) hash[0] = (hash[0] ^ word_at(i)) * kPrime;
    for (; i < count; ++i) hash[0] = (hash[0] ^ static_cast<unsigned char>(buffer[i])) * kPrime;
  }
  for (int lane = 1; lane < lanes; ++lane) hash[0] = (hash[0] ^ hash[lane]) * kPrime;
  stamp.checksum = hash[0];
  return stamp;
}

// The journal of a commit or an undo, and the manifest of an undo set: one entry per file the
// run wrote, with the temporary file it came from, its stamp once in place, and the names of the
// old files it replaced (kept in the undo set).
struct Journal {
  std::string kind;  // "commit", "undo" or "undo-set"
  std::string run;
  bool keep_undo = true;
  int64_t time = 0;
  Checksum checksum = kChecksumNow;  // the form of the stamps' checksums
  struct Entry {
    std::string target;
    std::string shadow;
    Stamp stamp;
    std::vector<std::string> olds;
    bool index = false;  // an index of a table: out before the tables are renamed, in after
  };
  std::vector<Entry> entries;

  std::string Text() const {
    std::ostringstream out;
    out << kJournalHeader << static_cast<int>(checksum) << '\n'
        << kind << '\n'
        << "run\t" << run << '\n'
        << "undo\t" << (keep_undo ? 1 : 0) << '\n'
        << "time\t" << time << '\n';
    for (const Entry& entry : entries) {
      out << (entry.index ? "index\t" : "entry\t") << entry.target << '\t' << entry.shadow << '\t'
          << entry.stamp.size << '\t' << entry.stamp.modified << '\t' << entry.stamp.checksum;
      for (const std::string& old : entry.olds) out << '\t' << old;
      out << '\n';
    }
    out << "end\n";
    return out.str();
  }

  // Reads a journal or manifest whose kind is one of `kinds`. Throws Error of kind kCorrupt naming
  // the file when it is not one that Text wrote: cut short, a line or number that does not read,
  // or a name that is not a plain name of a file of its folder (a damaged or forged file must
  // never move a file elsewhere).
  static Journal Read(FileSession& session, const fs::path& file, std::initializer_list<std::string_view> kinds) {
    std::string text;
    if (const std::error_code error = session.files().ReadWhole(file, text))
      Fail("не удаётся прочитать", file, error);
    const auto damaged = [&](const std::string& why) {
      return Error::Corrupt(QuotedPath(file) + " повреждён (" + why + "): ничего не изменено");
    };
    std::vector<std::string_view> lines;
    for (size_t begin = 0; begin < text.size();) {
      const size_t end = text.find('\n', begin);
      if (end == std::string::npos) throw damaged("обрывается");
      lines.push_back(std::string_view(text).substr(begin, end - begin));
      begin = end + 1;
    }
    const auto fields = [](std::string_view line) {
      std::vector<std::string_view> parts;
      size_t begin = 0;
      for (size_t tab; (tab = line.find('\t', begin)) != std::string_view::npos; begin = tab + 1)
        parts.push_back(line.substr(begin, tab - begin));
      parts.push_back(line.substr(begin));
      return parts;
    };
    Journal journal;
    if (lines.empty() || (lines[0] != std::string(kJournalHeader) + "1" &&
                          lines[0] != std::string(kJournalHeader) + "2"))
      throw damaged("это не журнал telmo-import");
    journal.checksum = lines[0].back() == '1' ? Checksum::kOneLane : Checksum::kFourLanes;
    if (lines.size() < 2 || std::find(kinds.begin(), kinds.end(), lines[1]) == kinds.end())
      throw damaged("журнал другого рода");
    journal.kind = lines[1];
    bool ended = false;
    for (size_t i = 2; i < lines.size(); ++i) {
      const std::string line_name = "строка " + std::to_string(i + 1);
      if (ended) throw damaged(line_name + " после конца");
      const std::vector<std::string_view> parts = fields(lines[i]);
      const std::string_view key = parts[0];
      if (key == "end" && parts.size() == 1) {
        ended = true;
      } else if (key == "run" && parts.size() == 2) {
        journal.run = parts[1];
      } else if (key == "undo" && parts.size() == 2 && (parts[1] == "0" || parts[1] == "1")) {
        journal.keep_undo = parts[1] == "1";
      } else if (key == "time" && parts.size() == 2) {
        const std::optional<int64_t> time = ParseNumber<int64_t>(parts[1]);
        if (!time) throw damaged(line_name + ": время не число");
        journal.time = *time;
      } else if ((key == "entry" || key == "index") && parts.size() >= 6) {
        Entry entry;
        entry.index = key == "index";
        entry.target = parts[1];
        entry.shadow = parts[2];
        const std::optional<uint64_t> size = ParseNumber<uint64_t>(parts[3]);
        const std::optional<int64_t> modified = ParseNumber<int64_t>(parts[4]);
        const std::optional<uint64_t> checksum = ParseNumber<uint64_t>(parts[5]);
        if (!size || !modified || !checksum) throw damaged(line_name + ": отметка файла не число");
        entry.stamp = Stamp{*size, *modified, *checksum};
        entry.olds.assign(parts.begin() + 6, parts.end());
        // Every name stands for a file of this folder; the temporary file and the old files are
        // those that a commit names for its target.
        const std::string folded = Lower1251(PathTo1251(PathFromUtf8(entry.target)));
        bool plain = PlainFileName(entry.target) &&
                     (entry.shadow.empty() ||
                      (PlainFileName(entry.shadow) && entry.shadow.starts_with(kShadowPrefix)));
        for (const std::string& old : entry.olds) {
          plain = plain && PlainFileName(old) && Lower1251(PathTo1251(PathFromUtf8(old))) == folded;
        }
        if (!plain) throw damaged(line_name + ": имя не файла своей папки");
        journal.entries.push_back(std::move(entry));
      } else {
        throw damaged(line_name + " не читается");
      }
    }
    if (!ended) throw damaged("обрывается");
    return journal;
  }
};

std::string NewRunId() {
  return std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
}

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::optional<Journal> ReadManifest(FileSession& session, const fs::path& undo_set) {
  const fs::path manifest = undo_set / PathFromUtf8(kManifest);
  if (!Exists(session, manifest)) return std::nullopt;
  return Journal::Read(session, manifest, {"undo-set"});
}

// Whether `undo_set` is the one that the commit `run` made. A damaged manifest is no commit's.
bool UndoSetOfRun(FileSession& session, const fs::path& undo_set, const std::string& run) {
  try {
    const std::optional<Journal> manifest = ReadManifest(session, undo_set);
    return manifest && manifest->run == run;
  } catch (const Error& error) {
    if (error.kind() != ErrorKind::kCorrupt) throw;
    return false;
  }
}

// Moves each of the files `names` that is in `from` to `to`; those already moved are passed over.
void MoveThoseThere(FileSession& session, const std::vector<std::string>& names, const fs::path& from,
                    const fs::path& to) {
  for (const std::string& name : names) {
    if (Exists(session, from / PathFromUtf8(name)))
      Rename(session, from / PathFromUtf8(name), to / PathFromUtf8(name));
  }
}

void RemoveIfThere(FileSession& session, const fs::path& file) {
  if (Exists(session, file)) Remove(session, file);
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Whether the folder lists an entry of exactly this spelling.
bool Listed(FileSession& session, const fs::path& folder, const std::string& name) {
  std::vector<fs::path> names;
  if (session.files().List(folder, names)) return false;
  return std::any_of(names.begin(), names.end(),
                     [&](const fs::path& entry) { return PathToUtf8(entry) == name; });
}

// Keeps the file `name` of `folder` in the undo set being made, `undo_set`, while the folder
// still holds it under that name: a second name for the same file there (a hard link), or, on a
// file system without hard links, a copy synced to the disk. Passed over when it is kept already.
void KeepInUndoSet(FileSession& session, const fs::path& folder, const fs::path& undo_set, const std::string& name) {
  const fs::path file = folder / PathFromUtf8(name);
  const fs::path kept = undo_set / PathFromUtf8(name);
  if (Exists(session, kept) || !Exists(session, file)) return;
  const std::error_code error = session.files().Link(file, kept);
  if (!error) return;
  if (error != std::errc::not_supported) Fail("не удаётся сохранить для отмены", file, error);
  AtomicFile copy(session.files(), kept);
  copy.WriteContentsOf(file);
  copy.Commit();
}

// Carries out the renames of a commit journal; every step is taken only while it is still to be
// done (the temporary file of its entry is there, an old file is not yet kept or gone), so it may
// be run again after a kill at any point. No table or text file of the folder is ever missing:
// each old one is kept in the undo set under a second name before its new one is renamed over
// it in one step. An index is missing only from the removal of the old indexes to the renames of
// the new ones, which take one rename per output file of the folder and nothing more.
void FinishCommit(FileSession& session, const fs::path& folder, const Journal& journal) {
  const fs::path undo_set = folder / PathFromUtf8(kUndoSet);
  const fs::path undo_set_new = folder / PathFromUtf8(kUndoSetNew);
  const auto file = [&](const std::string& name) { return folder / PathFromUtf8(name); };
  // An entry is still to be put in place while its temporary file is there. One without a
  // temporary file is one the run meant to replace but could not write: the old file goes all
  // the same.
  const auto pending = [&](const Journal::Entry& entry) {
    return entry.shadow.empty() || Exists(session, file(entry.shadow));
  };
  // The undo set made by this commit already stands in place: only the journal is left.
  const bool done = !Exists(session, undo_set_new) && UndoSetOfRun(session, undo_set, journal.run);
  if (!done) {
    // 1. Every old file still to be replaced is kept in the new undo set, and the set's folder
    //    synced, before any of them loses its name in the folder.
    if (journal.keep_undo) {
      (void)session.files().CreateFolder(undo_set_new);
      if (!Exists(session, undo_set_new)) Fail("не удаётся создать папку", undo_set_new);
      for (const Journal::Entry& entry : journal.entries) {
        if (!pending(entry)) continue;
        for (const std::string& old : entry.olds) KeepInUndoSet(session, folder, undo_set_new, old);
      }
      SyncFolder(session, undo_set_new);
    }
    // 2. The old indexes go, so that no index stands beside a table it does not describe.
    for (const Journal::Entry& entry : journal.entries) {
      if (!entry.index || !pending(entry)) continue;
      for (const std::string& old : entry.olds) RemoveIfThere(session, file(old));
    }
    // 3. Each table and text file is renamed over its old file. An old file of another
    //    spelling that the folder still lists beside the new one (where names tell letter case
    //    apart) goes after, and so does every old file of an entry without a temporary file.
    for (const Journal::Entry& entry : journal.entries) {
      if (entry.index) continue;
      if (!entry.shadow.empty() && Exists(session, file(entry.shadow)))
        Rename(session, file(entry.shadow), file(entry.target));
      for (const std::string& old : entry.olds) {
        if (entry.shadow.empty() ||
            (old != entry.target && Listed(session, folder, old) && Listed(session, folder, entry.target)))
          RemoveIfThere(session, file(old));
      }
    }
    // 4. The new indexes come in.
    for (const Journal::Entry& entry : journal.entries) {
      if (entry.index && !entry.shadow.empty() && Exists(session, file(entry.shadow)))
        Rename(session, file(entry.shadow), file(entry.target));
    }
    SyncFolder(session, folder);
    if (journal.keep_undo) {
      Journal manifest = journal;
      manifest.kind = "undo-set";
      for (Journal::Entry& entry : manifest.entries) {
        entry.stamp = StampOf(session, file(entry.target), journal.checksum).value_or(Stamp{});
      }
      WriteFileAtomically(session.files(), undo_set_new / PathFromUtf8(kManifest), manifest.Text());
    }
    // The last run's undo set is replaced by this one's (or dropped when none is kept).
    if (Exists(session, undo_set)) RemoveTree(session, undo_set);
    if (journal.keep_undo) {
      Rename(session, undo_set_new, undo_set);
    } else if (Exists(session, undo_set_new)) {
      RemoveTree(session, undo_set_new);  // left by an earlier version, which moved the old files there
    }
    SyncFolder(session, folder);
  }
  Remove(session, folder / PathFromUtf8(kJournal));
  SyncFolder(session, folder);
}

// Carries out an undo journal: each table and text file gets its old file back in one rename
// over the file the run wrote (of its name in any letter case); each file the run added, and each
// index it wrote, is removed while it still has the stamp recorded at the commit; the old indexes
// come back last. Every step is taken only while still to be done, so it too may be run again
// after a kill.
void FinishUndo(FileSession& session, const fs::path& folder, const Journal& journal) {
  const fs::path undo_set = folder / PathFromUtf8(kUndoSet);
  const auto file = [&](const std::string& name) { return folder / PathFromUtf8(name); };
  const auto kept = [&](const std::string& name) { return undo_set / PathFromUtf8(name); };
  // Removes the file an entry wrote while it is as written, and not yet given back the old file
  // of its own name.
  const auto remove_written = [&](const Journal::Entry& entry) {
    if (entry.shadow.empty()) return;
    if (Contains(entry.olds, entry.target) && !Exists(session, kept(entry.target))) return;
    const fs::path written = file(entry.target);
    if (Exists(session, written) && StampOf(session, written, journal.checksum) == entry.stamp) Remove(session, written);
  };
  for (const Journal::Entry& entry : journal.entries) {
    if (entry.index) remove_written(entry);
  }
  // Each old file comes back first, in one rename: over the file the run wrote when it has the
  // same name, and also when the names differ only in letter case where the system takes them for
  // one (Windows). Only then does the file the run wrote go, while it is still there as written
  // (where the system tells the names apart), so the table is never absent.
  for (const Journal::Entry& entry : journal.entries) {
    if (entry.index) continue;
    MoveThoseThere(session, entry.olds, undo_set, folder);
    if (!Contains(entry.olds, entry.target)) remove_written(entry);
  }
  for (const Journal::Entry& entry : journal.entries) {
    if (entry.index) MoveThoseThere(session, entry.olds, undo_set, folder);
  }
  SyncFolder(session, folder);
  if (Exists(session, undo_set)) RemoveTree(session, undo_set);
  Remove(session, folder / PathFromUtf8(kJournal));
  SyncFolder(session, folder);
}

// A file that a run leaves only when it is killed: a temporary file of a transaction, a journal
// being written, or a file being replaced whole by a process that no longer runs.
bool IsLeftover(const fs::path& entry) {
  const std::string name = PathToUtf8(entry);
  return name.starts_with(kShadowPrefix) || name == std::string(kJournal) + ".tmp" ||
         IsAbandonedTemporary(entry);
}

// Removes from the undo set `undo_set` (if there is one) the files being replaced whole there
// (its record, a copy of an old file) by a process that no longer runs; true when there were any.
bool RemoveAbandonedInUndoSet(FileSession& session, const fs::path& undo_set) {
  std::vector<fs::path> names;
  if (session.files().List(undo_set, names)) return false;
  bool removed = false;
  for (const fs::path& name : names) {
    if (!IsAbandonedTemporary(name)) continue;
    Remove(session, undo_set / name);
    removed = true;
  }
  if (removed) SyncFolder(session, undo_set);
  return removed;
}

}  // namespace

OutputTransaction::OutputTransaction(FileSession& session, fs::path folder, bool keep_undo)
    : session_(session), folder_(std::move(folder)), keep_undo_(keep_undo) {}

OutputTransaction::~OutputTransaction() {
  if (committed_) return;
  for (const auto& [name, entry] : entries_) session_.RemoveFile(entry.shadow);
}

fs::path OutputTransaction::Shadow(const fs::path& target, OutputKind kind, bool keep_contents) {
  const std::string key = FoldedName(target);
  const auto known = entries_.find(key);
  if (known != entries_.end()) return known->second.shadow;
  fs::path shadow =
      folder_ / PathFromUtf8(std::string(kShadowPrefix) + PathToUtf8(target.filename()));
  // A text file that may not be written (a read-only "CRM.txt") is refused as a write of it
  // would be; a table or index of the output folder is recreated whatever its rights, as ever.
  if (kind == OutputKind::kText && Exists(session_, target)) {
    std::unique_ptr<platform::File> file;
    if (const std::error_code error = session_.files().Open(target, platform::OpenMode::kReadWrite, file))
      Fail("не удаётся записать", target, error);
  }
  if (keep_contents && Exists(session_, target)) {
    if (const std::error_code error = session_.files().Copy(target, shadow))
      Fail("не удаётся скопировать", target, error);
  }
  entries_.emplace(key, Entry{target, shadow, kind});
  return shadow;
}

std::optional<fs::path> OutputTransaction::ShadowOf(const fs::path& file) const {
  const auto found = entries_.find(FoldedName(file));
  if (found == entries_.end()) return std::nullopt;
  return found->second.shadow;
}

std::optional<fs::path> OutputTransaction::TargetOf(const fs::path& shadow) const {
  for (const auto& [name, entry] : entries_) {
    if (entry.shadow == shadow) return entry.target;
  }
  return std::nullopt;
}

void OutputTransaction::Commit() {
  if (committed_ || entries_.empty()) {
    committed_ = true;
    return;
  }
  Journal journal;
  journal.kind = "commit";
  journal.run = NewRunId();
  journal.keep_undo = keep_undo_;
  journal.time = Now();
  // The old files each entry replaces: every file of the folder of its name in any letter case.
  std::map<std::string, std::vector<std::string>> olds;
  std::vector<fs::path> names;
  (void)session_.files().List(folder_, names);
  for (const fs::path& entry : names) {
    const std::string name = PathToUtf8(entry);
    if (!name.starts_with(kShadowPrefix)) olds[FoldedName(entry)].push_back(name);
  }
  for (const auto& [key, entry] : entries_) {
    for (const std::string& old : olds[key]) {
      if (session_.files().IsFolder(folder_ / PathFromUtf8(old))) {
        Fail("не удаётся заменить", folder_ / PathFromUtf8(old),
             std::make_error_code(std::errc::is_a_directory));
      }
    }
    // A file the run was to change and never wrote, with no old file, is no change. A commit
    // never replaces an old file by nothing: a run that could not write one of its files (a
    // table that could not be created) ends before its commit.
    if (!Exists(session_, entry.shadow)) {
      if (olds[key].empty()) continue;
      throw Error::Usage("файл " + QuotedPath(entry.target) +
                         " не записан, хотя импорт его пишет; таблицы остались прежними");
    }
    if (const std::error_code error = session_.files().SyncFile(entry.shadow))
      Fail("не удаётся сохранить на диске", entry.target, error);
    journal.entries.push_back({PathToUtf8(entry.target.filename()),
                               PathToUtf8(entry.shadow.filename()),
                               {},
                               olds[key],
                               entry.kind == OutputKind::kIndex});
  }
  committed_ = true;
  if (journal.entries.empty()) return;  // nothing was written, nothing is replaced
  SyncFolder(session_, folder_);
  WriteFileAtomically(session_.files(), folder_ / PathFromUtf8(kJournal), journal.Text());
  FinishCommit(session_, folder_, journal);
}

void OutputTransactions::Begin(const fs::path& folder, bool keep_undo) {
  const fs::path key = folder.lexically_normal();
  if (transactions_.contains(key)) return;
  transactions_.emplace(key, std::make_unique<OutputTransaction>(session_, key, keep_undo));
  ++generation_;
}

fs::path OutputTransactions::WritePath(const fs::path& target, OutputKind kind,
                                       bool keep_contents) {
  OutputTransaction* transaction = Covering(target);
  if (transaction == nullptr) return target;
  const size_t had = transaction->file_count();
  fs::path shadow = transaction->Shadow(target, kind, keep_contents);
  if (transaction->file_count() != had) ++generation_;
  return shadow;
}

OutputTransaction* OutputTransactions::Covering(const fs::path& file) const {
  const auto found = transactions_.find(file.parent_path().lexically_normal());
  return found == transactions_.end() ? nullptr : found->second.get();
}

std::optional<fs::path> OutputTransactions::ShadowOf(const fs::path& file) const {
  const OutputTransaction* transaction = Covering(file);
  return transaction ? transaction->ShadowOf(file) : std::nullopt;
}

fs::path OutputTransactions::TargetOf(const fs::path& file) const {
  const OutputTransaction* transaction = Covering(file);
  return transaction ? transaction->TargetOf(file).value_or(file) : file;
}

void OutputTransactions::Commit() {
  ++generation_;  // the temporary files are gone
  for (auto& [folder, transaction] : transactions_) transaction->Commit();
}

Recovery RecoverFolder(FileSession& session, const fs::path& folder) {
  const fs::path journal_file = folder / PathFromUtf8(kJournal);
  std::optional<Journal> journal;
  if (Exists(session, journal_file))
    journal = Journal::Read(session, journal_file, {"commit", "undo"});
  // What a kill inside the undo sets left goes first, so that a commit finished now does not
  // carry it into place with the set.
  const bool removed_in_new_set =
      RemoveAbandonedInUndoSet(session, folder / PathFromUtf8(kUndoSetNew));
  const bool removed_in_undo_sets =
      RemoveAbandonedInUndoSet(session, folder / PathFromUtf8(kUndoSet)) || removed_in_new_set;
  if (journal && journal->kind == "undo") {
    FinishUndo(session, folder, *journal);
  } else if (journal) {
    FinishCommit(session, folder, *journal);
  }
  // With the journal's steps taken, every temporary file left in the folder is one that no run
  // will take up.
  bool removed = false;
  std::vector<fs::path> names;
  (void)session.files().List(folder, names);
  std::vector<fs::path> leftovers;
  for (const fs::path& entry : names) {
    if (IsLeftover(entry) || PathToUtf8(entry) == kUndoSetNew) leftovers.push_back(folder / entry);
  }
  for (const fs::path& leftover : leftovers) {
    if (session.files().IsFolder(leftover)) {
      RemoveTree(session, leftover);
    } else {
      Remove(session, leftover);
    }
    removed = true;
  }
  if (removed) SyncFolder(session, folder);
  if (journal) return Recovery::kFinished;
  return removed || removed_in_undo_sets ? Recovery::kDiscarded : Recovery::kNothing;
}

std::optional<int64_t> UndoSetTime(FileSession& session, const fs::path& folder) {
  const std::optional<Journal> manifest = ReadManifest(session, folder / PathFromUtf8(kUndoSet));
  if (!manifest) return std::nullopt;
  return manifest->time;
}

std::string UndoLastCommit(FileSession& session, const fs::path& folder) {
  const std::optional<Journal> manifest = ReadManifest(session, folder / PathFromUtf8(kUndoSet));
  if (!manifest)
    return "в папке " + PathToUtf8(folder.filename()) + " нет загрузки, которую можно отменить";
  for (const Journal::Entry& entry : manifest->entries) {
    if (!entry.shadow.empty() &&
        StampOf(session, folder / PathFromUtf8(entry.target), manifest->checksum) != entry.stamp)
      return entry.target + " изменился после загрузки, которая его записала: ничего не отменено";
  }
  Journal journal = *manifest;
  journal.kind = "undo";
  WriteFileAtomically(session.files(), folder / PathFromUtf8(kJournal), journal.Text());
  FinishUndo(session, folder, journal);
  return "";
}

}  // namespace telmo
