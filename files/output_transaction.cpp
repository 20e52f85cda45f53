#include "files/output_transaction.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <sstream>
#include <system_error>

#include "platform/file_system.h"
#include "platform/platform.h"
#include "text/codepage.h"
#include "platform/error.h"
#include "files/paths.h"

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

bool IsIndex(const fs::path& path) {
  return FoldedName(path).ends_with(".ntx");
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
    Fail("cannot rename " + PathToUtf8(from.filename()) + " to", to, error);
}

void Remove(FileSession& session, const fs::path& path) {
  // A table the engine keeps open is let go of first (needed on Windows).
  session.RemoveFile(path);
  if (Exists(session, path)) Fail("cannot remove", path);
}

void RemoveTree(FileSession& session, const fs::path& folder) {
  std::vector<fs::path> names;
  if (!session.files().List(folder, names)) {
    for (const fs::path& name : names) Remove(session, folder / name);
  }
  (void)session.files().RemoveFolder(folder);
  if (Exists(session, folder)) Fail("cannot remove", folder);
}

void SyncFolder(FileSession& session, const fs::path& folder) {
  if (const std::error_code error = session.files().SyncFolder(folder))
    Fail("cannot write to the disk the folder", folder, error);
}

// Writes `bytes` to `file` whole and synced: a temporary file, synced, renamed over it.
void WriteSynced(FileSession& session, const fs::path& file, const std::string& bytes) {
  fs::path temporary = file;
  temporary += ".tmp";
  std::unique_ptr<platform::File> out;
  if (const std::error_code error =
          session.files().Open(temporary, platform::OpenMode::kCreate, out))
    Fail("cannot create", temporary, error);
  std::error_code error = out->WriteAt(0, bytes);
  if (const std::error_code closed = out->Close(); !error) error = closed;
  if (error) Fail("cannot write", temporary, error);
  if (const std::error_code error = session.files().SyncFile(temporary))
    Fail("cannot write to the disk", temporary, error);
  Rename(session, temporary, file);
  SyncFolder(session, file.parent_path());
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
      out << "entry\t" << entry.target << '\t' << entry.shadow << '\t' << entry.stamp.size << '\t'
          << entry.stamp.modified << '\t' << entry.stamp.checksum;
      for (const std::string& old : entry.olds) out << '\t' << old;
      out << '\n';
    }
    out << "end\n";
    return out.str();
  }

  static Journal Read(FileSession& session, const fs::path& file) {
    std::string text;
    if (const std::error_code error = session.files().ReadWhole(file, text))
      Fail("cannot read", file, error);
    std::istringstream lines(text);
    std::string line;
    Journal journal;
    bool ended = false;
    auto fields = [](const std::string& text_line) {
      std::vector<std::string> parts;
      size_t begin = 0;
      for (size_t tab; (tab = text_line.find('\t', begin)) != std::string::npos; begin = tab + 1)
        parts.push_back(text_line.substr(begin, tab - begin));
      parts.push_back(text_line.substr(begin));
      return parts;
    };
    const bool known = std::getline(lines, line) && line.starts_with(kJournalHeader) &&
                       (line.ends_with(" 1") || line.ends_with(" 2")) &&
                       line.size() == kJournalHeader.size() + 1;
    if (!known || !std::getline(lines, journal.kind))
      throw Error::Corrupt(PathToUtf8(file.filename()) + " is not a journal of telmo-import");
    journal.checksum = line.back() == '1' ? Checksum::kOneLane : Checksum::kFourLanes;
    while (std::getline(lines, line)) {
      const std::vector<std::string> parts = fields(line);
      if (parts[0] == "end") {
        ended = true;
      } else if (parts[0] == "run" && parts.size() == 2) {
        journal.run = parts[1];
      } else if (parts[0] == "undo" && parts.size() == 2) {
        journal.keep_undo = parts[1] == "1";
      } else if (parts[0] == "time" && parts.size() == 2) {
        journal.time = std::stoll(parts[1]);
      } else if (parts[0] == "entry" && parts.size() >= 6) {
        Entry entry{parts[1],
                    parts[2],
                    Stamp{std::stoull(parts[3]), std::stoll(parts[4]), std::stoull(parts[5])},
                    {parts.begin() + 6, parts.end()}};
        journal.entries.push_back(std::move(entry));
      } else {
        throw Error::Corrupt(PathToUtf8(file.filename()) + " is damaged");
      }
    }
    if (!ended) throw Error::Corrupt(PathToUtf8(file.filename()) + " is incomplete");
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
  return Journal::Read(session, manifest);
}

// Moves each of the files `names` that is in `from` to `to`; those already moved are passed over.
void MoveThoseThere(FileSession& session, const std::vector<std::string>& names,
                    const fs::path& from, const fs::path& to) {
  for (const std::string& name : names) {
    if (Exists(session, from / PathFromUtf8(name)))
      Rename(session, from / PathFromUtf8(name), to / PathFromUtf8(name));
  }
}

// Carries out the renames of a commit journal; every step is taken only while the temporary
// file of its entry is still there, so it may be run again after a kill at any point.
void FinishCommit(FileSession& session, const fs::path& folder, const Journal& journal) {
  const fs::path undo_set = folder / PathFromUtf8(kUndoSet);
  const fs::path undo_set_new = folder / PathFromUtf8(kUndoSetNew);
  if (!Exists(session, undo_set_new)) {
    const std::optional<Journal> manifest = ReadManifest(session, undo_set);
    const bool moved_in = manifest && manifest->run == journal.run;
    if (!moved_in) {
      (void)session.files().CreateFolder(undo_set_new);
      if (!Exists(session, undo_set_new)) Fail("cannot create the folder", undo_set_new);
    }
  }
  if (Exists(session, undo_set_new)) {
    // The old indexes go first, then each table is replaced, then the indexes come in.
    for (const int step : {0, 1, 2}) {
      for (const Journal::Entry& entry : journal.entries) {
        const bool index = IsIndex(PathFromUtf8(entry.target));
        if ((step == 1) == index) continue;
        // An entry without a temporary file is one the run meant to replace but could not
        // write: the old file goes all the same.
        const fs::path shadow = folder / PathFromUtf8(entry.shadow);
        if (!entry.shadow.empty() && !Exists(session, shadow)) continue;
        if (step < 2) MoveThoseThere(session, entry.olds, folder, undo_set_new);
        if (step > 0 && !entry.shadow.empty())
          Rename(session, shadow, folder / PathFromUtf8(entry.target));
      }
    }
    SyncFolder(session, folder);
    if (journal.keep_undo) {
      Journal manifest = journal;
      manifest.kind = "undo-set";
      for (Journal::Entry& entry : manifest.entries) {
        entry.stamp = StampOf(session, folder / PathFromUtf8(entry.target), journal.checksum)
                          .value_or(Stamp{});
      }
      WriteSynced(session, undo_set_new / PathFromUtf8(kManifest), manifest.Text());
    }
    // The last run's undo set is replaced by this one's (or dropped when none is kept).
    if (Exists(session, undo_set)) RemoveTree(session, undo_set);
    if (journal.keep_undo) {
      Rename(session, undo_set_new, undo_set);
    } else {
      RemoveTree(session, undo_set_new);
    }
    SyncFolder(session, folder);
  }
  Remove(session, folder / PathFromUtf8(kJournal));
  SyncFolder(session, folder);
}

// Carries out an undo journal: each file the run wrote is removed while it still has the stamp
// recorded at the commit, and each old file is moved back while it is still in the undo set, so
// it too may be run again after a kill.
void FinishUndo(FileSession& session, const fs::path& folder, const Journal& journal) {
  const fs::path undo_set = folder / PathFromUtf8(kUndoSet);
  for (const int step : {0, 1, 2}) {
    for (const Journal::Entry& entry : journal.entries) {
      const bool index = IsIndex(PathFromUtf8(entry.target));
      if ((step == 1) == index) continue;
      const fs::path written = folder / PathFromUtf8(entry.target);
      if (step < 2 && !entry.shadow.empty() && Exists(session, written) &&
          StampOf(session, written, journal.checksum) == entry.stamp)
        Remove(session, written);
      if (step > 0) MoveThoseThere(session, entry.olds, undo_set, folder);
    }
  }
  SyncFolder(session, folder);
  if (Exists(session, undo_set)) RemoveTree(session, undo_set);
  Remove(session, folder / PathFromUtf8(kJournal));
  SyncFolder(session, folder);
}

// A file that a run leaves only when it is killed: a temporary file of a transaction, a journal
// being written, or a file being replaced whole ("NAME.PID.tmp", files/atomic_file.h) by a
// process that no longer runs.
bool IsLeftover(const std::string& name) {
  if (name.starts_with(kShadowPrefix)) return true;
  if (name == std::string(kJournal) + ".tmp") return true;
  if (!name.ends_with(".tmp")) return false;
  const std::string stem = name.substr(0, name.size() - 4);
  const size_t dot = stem.rfind('.');
  if (dot == std::string::npos || dot + 1 == stem.size() || stem.size() - dot > 19 ||
      stem.find_first_not_of("0123456789", dot + 1) != std::string::npos)
    return false;
  return !platform::ProcessRunning(std::stoll(stem.substr(dot + 1)));
}

}  // namespace

OutputTransaction::OutputTransaction(FileSession& session, fs::path folder, bool keep_undo)
    : session_(session), folder_(std::move(folder)), keep_undo_(keep_undo) {}

OutputTransaction::~OutputTransaction() {
  if (committed_) return;
  for (const auto& [name, entry] : entries_) session_.RemoveFile(entry.shadow);
}

fs::path OutputTransaction::Shadow(const fs::path& target, bool keep_contents) {
  const std::string key = FoldedName(target);
  const auto known = entries_.find(key);
  if (known != entries_.end()) return known->second.shadow;
  fs::path shadow =
      folder_ / PathFromUtf8(std::string(kShadowPrefix) + PathToUtf8(target.filename()));
  // A text file that may not be written (a read-only "CRM.txt") is refused as a write of it
  // would be; a table of the output folder is recreated whatever its rights, as ever.
  if (!FoldedName(target).ends_with(".dbf") && !IsIndex(target) && Exists(session_, target)) {
    std::unique_ptr<platform::File> file;
    if (const std::error_code error =
            session_.files().Open(target, platform::OpenMode::kReadWrite, file))
      Fail("cannot write", target, error);
  }
  if (keep_contents && Exists(session_, target)) {
    if (const std::error_code error = session_.files().Copy(target, shadow))
      Fail("cannot copy", target, error);
  }
  entries_.emplace(key, Entry{target, shadow});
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
  bool changes = false;
  for (const auto& [key, entry] : entries_) {
    for (const std::string& old : olds[key]) {
      if (session_.files().IsFolder(folder_ / PathFromUtf8(old))) {
        Fail("cannot replace", folder_ / PathFromUtf8(old),
             std::make_error_code(std::errc::is_a_directory));
      }
    }
    // Without its temporary file (a table that could not be created) an entry only removes.
    const bool written = Exists(session_, entry.shadow);
    if (const std::error_code error =
            written ? session_.files().SyncFile(entry.shadow) : std::error_code())
      Fail("cannot write to the disk", entry.target, error);
    journal.entries.push_back({PathToUtf8(entry.target.filename()),
                               written ? PathToUtf8(entry.shadow.filename()) : "",
                               {},
                               olds[key]});
    changes = changes || written || !olds[key].empty();
  }
  committed_ = true;
  if (!changes) return;  // nothing could be written, nothing is replaced
  SyncFolder(session_, folder_);
  WriteSynced(session_, folder_ / PathFromUtf8(kJournal), journal.Text());
  FinishCommit(session_, folder_, journal);
}

void OutputTransactions::Begin(const fs::path& folder, bool keep_undo) {
  const fs::path key = folder.lexically_normal();
  if (transactions_.contains(key)) return;
  transactions_.emplace(key, std::make_unique<OutputTransaction>(session_, key, keep_undo));
  ++generation_;
}

fs::path OutputTransactions::WritePath(const fs::path& target, bool keep_contents) {
  OutputTransaction* transaction = Covering(target);
  if (transaction == nullptr) return target;
  const size_t had = transaction->file_count();
  fs::path shadow = transaction->Shadow(target, keep_contents);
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
  if (Exists(session, journal_file)) {
    const Journal journal = Journal::Read(session, journal_file);
    if (journal.kind == "undo") {
      FinishUndo(session, folder, journal);
    } else {
      FinishCommit(session, folder, journal);
    }
    return Recovery::kFinished;
  }
  bool removed = false;
  std::vector<fs::path> names;
  (void)session.files().List(folder, names);
  std::vector<fs::path> leftovers;
  for (const fs::path& entry : names) {
    const std::string name = PathToUtf8(entry);
    if (IsLeftover(name) || name == kUndoSetNew) leftovers.push_back(folder / entry);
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
  return removed ? Recovery::kDiscarded : Recovery::kNothing;
}

std::optional<int64_t> UndoSetTime(FileSession& session, const fs::path& folder) {
  const std::optional<Journal> manifest = ReadManifest(session, folder / PathFromUtf8(kUndoSet));
  if (!manifest) return std::nullopt;
  return manifest->time;
}

std::string UndoLastCommit(FileSession& session, const fs::path& folder) {
  const std::optional<Journal> manifest = ReadManifest(session, folder / PathFromUtf8(kUndoSet));
  if (!manifest) return "no run to undo in " + PathToUtf8(folder.filename());
  for (const Journal::Entry& entry : manifest->entries) {
    if (!entry.shadow.empty() &&
        StampOf(session, folder / PathFromUtf8(entry.target), manifest->checksum) != entry.stamp)
      return entry.target + " has changed since the run that wrote it; nothing was undone";
  }
  Journal journal = *manifest;
  journal.kind = "undo";
  WriteSynced(session, folder / PathFromUtf8(kJournal), journal.Text());
  FinishUndo(session, folder, journal);
  return "";
}

}  // namespace telmo
