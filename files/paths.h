// File names as the program builds them: Windows-1251 text with backslashes and mixed letter case
// ("tabl\" beside "Tabl\", "zspi0301" created and "ZSPI0301.DBF" opened). On this case-sensitive
// file system every name is resolved (FileSession::Resolve) before it is opened, tested or created:
// each component that matches an existing entry without regard to case (Latin and Cyrillic)
// takes that entry's name; a component that matches nothing keeps its spelling, so a file is
// created under the name the program gives it ("zspi0301", "CRM.txt") and found again under any
// other spelling.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "text/path_text.h"

namespace telmo {

class OutputTransactions;  // files/output_transaction.h

// What a file that a run writes is, as its writer knows it: the commit renames indexes after the
// tables they describe (files/output_transaction.h), and refuses a read-only text file.
enum class OutputKind { kTable, kIndex, kText };

using platform::FileKeeper;
using platform::FileUse;

// What one run knows of its files: the file system they are reached through, what their names
// resolved to, its output transactions (files/output_transaction.h), and the keepers to tell
// before a file is used by name. A run makes one for its length (as part of its Workspace,
// tables/workspace.h) and passes it to what needs it; all it learnt ends with it. Tools and tests
// make their own.
//
// Names are 1251 text with '\' or '/' separators, resolved to file-system paths (UTF-8 on disk).
// What the session has found is remembered: a name resolved to an existing file before, and an
// entry of a folder resolved or scanned before, cost no file-system call again.
class FileSession {
 public:
  // A session whose files are those of `files`, which must outlive it.
  explicit FileSession(platform::FileSystem& files);
  FileSession(const FileSession&) = delete;
  FileSession& operator=(const FileSession&) = delete;
  // Removes the temporary files of transactions not committed (the old files stay as they were).
  ~FileSession();

  platform::FileSystem& files() { return files_; }
  OutputTransactions& transactions() { return *transactions_; }
  // Forgets what names resolved to, after files changed other than through these functions (a
  // commit, a recovery).
  void ForgetResolvedPaths();
  // `keeper` is told of every use until it is removed. REQUIRES: it outlives this session or is
  // removed before it ends.
  void AddKeeper(FileKeeper* keeper);
  void RemoveKeeper(FileKeeper* keeper);
  void BeforeUse(const std::filesystem::path& path, FileUse use) const;

  // The path of a name. A file that the session's output transaction writes resolves to its
  // temporary file (WritePath).
  std::filesystem::path Resolve(std::string_view name_1251);
  // The path under which a file of this name is created: its folder resolved, its name as given
  // (whatever spelling an existing file has).
  std::filesystem::path Created(std::string_view name_1251);
  // The same as Resolve, never the temporary file of an output transaction: the file as it is in
  // its folder.
  std::filesystem::path ResolveItself(std::string_view name_1251);
  // The file to write when the run replaces `target` whole (a path as ResolveItself or Created
  // give it): while an output transaction of this session covers its folder, the temporary file
  // that the commit puts in place (files/output_transaction.h), to which `target`'s name resolves
  // from then on; otherwise `target` itself. `kind`: what the file is. `keep_contents`: the
  // temporary file begins as a copy of an existing target.
  std::filesystem::path WritePath(const std::filesystem::path& target, OutputKind kind,
                                  bool keep_contents = false);

  bool Exists(std::string_view name_1251);
  // Creates one folder level; failures are ignored (the callers test later).
  void CreateFolder(std::string_view name_1251);
  // Deletes a file; failures are ignored.
  void DeleteFile(std::string_view name_1251);
  // The same for a file-system path. Every deletion by name goes through here, so that the keepers
  // let go of the file first (on Windows an open handle would leave the name taken).
  void RemoveFile(const std::filesystem::path& path);
  // Copies a file over an existing one, replacing it whole (AtomicFile): false, and nothing
  // written, when the source does not exist; throws Error (kIo) naming the file when reading the
  // source or writing the copy fails, the old target then being kept. `kind`: what the copy is.
  bool CopyFileOver(std::string_view from_1251, std::string_view to_1251, OutputKind kind);

 private:
  struct Resolved;  // what names resolved to (files/paths.cpp)
  bool FindEntry(const std::filesystem::path& dir, std::string_view component,
                 std::filesystem::path& found);

  platform::FileSystem& files_;
  std::unique_ptr<Resolved> resolved_;
  std::unique_ptr<OutputTransactions> transactions_;
  std::vector<FileKeeper*> keepers_;
};

}  // namespace telmo
