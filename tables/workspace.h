// What one run works in: its files and its tables, one object that the run makes for its length
// and passes to whatever opens, resolves, copies or removes a file. It is the run's FileSession
// (files/paths.h: the file system, what names resolved to, the output transactions) and its
// TableFiles (tables/dbf/dbf_file.h: the closed tables kept for reopening and the tables open for
// writing), the latter told by the former before a file is copied or replaced by name. Nothing of
// it outlives the workspace; tools, `detect`, `recover`, `undo` and tests make their own.
//
// The table engine sees only its TableFiles: a table opens as Table::Open(workspace, path).
#pragma once

#include <filesystem>

#include "files/paths.h"
#include "platform/file_system.h"
#include "tables/dbf/dbf_file.h"

namespace telmo {

class Workspace final : public FileSession, public dbf::TableFiles {
 public:
  // A workspace whose files are those of `files`, which must outlive it.
  explicit Workspace(platform::FileSystem& files = platform::SystemFileSystem());
  // Writes and closes the kept tables, then removes the temporary files of transactions not
  // committed.
  ~Workspace() override;

  using FileSession::files;
  // Lets go of what is kept of the file and forgets what its name resolved to.
  void RemoveFile(const std::filesystem::path& path) override { FileSession::RemoveFile(path); }
};

}  // namespace telmo
