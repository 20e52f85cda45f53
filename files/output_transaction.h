// A run's output is all or nothing. Every mode writes its output files afresh, so a run writes
// each under a temporary name beside it ("telmo-new~" + its name) and leaves the old files
// untouched; only when all is written does Commit put them in place:
//  1. every temporary file and the folder are synced to the disk;
//  2. a journal naming every rename is written and synced ("telmo-import.journal"): from here on
//     the run counts as done, and a start that finds the journal finishes the renames;
//  3. every old file is kept in a new undo set ("telmo-undo.new") under a second name (a hard
//     link, or a synced copy where the file system has none), and that folder is synced;
//  4. the old indexes go, each table and text file is renamed over its old file in one step,
//     then the indexes are renamed in: at no moment does an index stand beside a table it does
//     not describe, and no table or text file is ever missing;
//  5. the undo set gets its manifest and replaces the last run's ("telmo-undo"), the folder is
//     synced, and the journal is removed.
// A table on disk is therefore at every moment present, whole and either as before the run or
// as after it; only inside step 4 may an index be missing, for the renames of that folder's
// files, and a start after a kill there restores it. A run that fails or is killed before step 2
// leaves the old files; the next start removes its temporary files (RecoverFolder).
//
// The caller says what each file is (OutputKind), which decides the order of step 4.
//
// Names are resolved through files/paths.h: while a run's transactions are active, a file name
// that the run writes resolves to its temporary file, so the engine, the copies and the settings
// files read back what the run wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/paths.h"

namespace telmo {

// The output files of one run in one folder.
class OutputTransaction {
 public:
  // REQUIRES: this process holds the run lock of `folder` (files/folder_lock.h) for as long as
  // the transaction lives. `keep_undo`: keep the replaced files as the folder's undo set.
  OutputTransaction(FileSession& session, std::filesystem::path folder, bool keep_undo);
  OutputTransaction(const OutputTransaction&) = delete;
  OutputTransaction& operator=(const OutputTransaction&) = delete;
  // Without a Commit: removes the temporary files; the old files stay as they were.
  ~OutputTransaction();

  const std::filesystem::path& folder() const { return folder_; }
  // The temporary file that stands for `target`, a file of the folder of kind `kind`, until the
  // commit (the same one on every call). `keep_contents`: an existing target is copied to it
  // first, for a file the run changes rather than replaces.
  std::filesystem::path Shadow(const std::filesystem::path& target, OutputKind kind,
                               bool keep_contents);
  // The temporary file standing for `file` (its name matched without regard to case).
  std::optional<std::filesystem::path> ShadowOf(const std::filesystem::path& file) const;
  size_t file_count() const { return entries_.size(); }
  // The file that the temporary file `shadow` stands for.
  std::optional<std::filesystem::path> TargetOf(const std::filesystem::path& shadow) const;
  // Puts every temporary file in place as described above. Throws Error (kIo) naming the file
  // when a step before the journal fails, and Error (kUsage) when a file that Shadow gave out
  // was never written (the old files then stay); a failure after it leaves the journal for the
  // next start.
  void Commit();

 private:
  struct Entry {
    std::filesystem::path target;
    std::filesystem::path shadow;
    OutputKind kind;
  };
  FileSession& session_;
  std::filesystem::path folder_;
  bool keep_undo_;
  std::map<std::string, Entry> entries_;  // by the target's name in lower case
  bool committed_ = false;
};

// The transactions of one run, one per output folder (a file session's, files/paths.h): names
// resolve to their temporary files while it lives.
class OutputTransactions {
 public:
  explicit OutputTransactions(FileSession& session) : session_(session) {}
  OutputTransactions(const OutputTransactions&) = delete;
  OutputTransactions& operator=(const OutputTransactions&) = delete;

  bool empty() const { return transactions_.empty(); }
  // Changes whenever a transaction begins, a temporary file is added to one, or they commit, so
  // that what was looked up among them may be remembered until then.
  uint64_t generation() const { return generation_; }

  // Begins the transaction of `folder` (nothing when it has one). REQUIRES: as for
  // OutputTransaction.
  void Begin(const std::filesystem::path& folder, bool keep_undo);
  // The temporary file standing for `target` when a transaction covers its folder (made on the
  // first call: OutputTransaction::Shadow); otherwise `target` itself.
  std::filesystem::path WritePath(const std::filesystem::path& target, OutputKind kind,
                                  bool keep_contents);
  std::optional<std::filesystem::path> ShadowOf(const std::filesystem::path& file) const;
  // `file` itself, or the target of the temporary file `file`.
  std::filesystem::path TargetOf(const std::filesystem::path& file) const;
  // Commits every transaction.
  void Commit();

 private:
  // The transaction whose folder holds `file`, or null.
  OutputTransaction* Covering(const std::filesystem::path& file) const;

  FileSession& session_;
  std::map<std::filesystem::path, std::unique_ptr<OutputTransaction>> transactions_;
  uint64_t generation_ = 0;
};

// What a start found in an output folder that a run had left.
enum class Recovery {
  kNothing,
  kFinished,   // a journal: its renames were completed, the run's files are in place
  kDiscarded,  // temporary files of an unfinished run were removed; the old files stayed
};
// Finishes or discards what a run left in `folder`. May itself be killed and run again.
// REQUIRES: this process holds the run lock of `folder`. Throws Error naming the file when a
// rename or removal fails, and Error of kind kCorrupt naming the journal, before changing
// anything, when the journal is damaged.
Recovery RecoverFolder(FileSession& session, const std::filesystem::path& folder);

// The undo set of a folder: when its run committed, and whether there is one.
std::optional<int64_t> UndoSetTime(FileSession& session, const std::filesystem::path& folder);

// Puts back the files the folder's last commit replaced and removes the ones it added, if none
// of the files it wrote has changed since (size, modification time and checksum recorded at the
// commit). Returns an empty text when done; otherwise one line saying why nothing was done (no
// undo set, or the name of the changed file). Throws Error of kind kCorrupt naming the manifest,
// before changing anything, when the undo set's manifest is damaged. REQUIRES: the run lock of
// `folder`.
std::string UndoLastCommit(FileSession& session, const std::filesystem::path& folder);

}  // namespace telmo
