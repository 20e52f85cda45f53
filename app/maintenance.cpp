/*
 * Carries out two archive commands that share one path: load the program settings, refuse a folder
 * that is no archive, clear settings leftovers, then visit the existing output folders one at a
 * time under a lock. Recovery reports on each folder as it goes, while undo first compares the
 * times of the folders' undo sets and then acts on one folder. Exceptions end either command as
 * one error line and exit code 1; folders already handled by then are not rolled back.
 */
#include "app/maintenance.h"

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/import_run.h"
#include "app/modes.h"
#include "files/folder_lock.h"
#include "files/output_transaction.h"
#include "run/program.h"
#include "run/run.h"
#include "tables/workspace.h"
#include "text/codepage.h"

namespace telmo {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> OutputFolders(Workspace& workspace, const Program& program) {
  std::vector<fs::path> folders;
  for (const std::string& name : OutputFolderNames(*program.settings, program.folder)) {
    const fs::path path = workspace.ResolveItself(name).lexically_normal();
    std::error_code error;
    if (!fs::is_directory(path, error)) continue;
    bool known = false;
    // Compares the directories themselves, not their spelling, so two settings that lead to one
    // folder yield one entry. If the comparison fails it counts as different and the folder is
    // kept.
    for (const fs::path& other : folders) known = known || fs::equivalent(other, path, error);
    if (!known) folders.push_back(path);
  }
  return folders;
}

}  // namespace

int RunRecover(const fs::path& archive_dir, platform::FileSystem& files) {
  try {
    const Program program = LoadProgram(archive_dir, files);
    RequireArchiveFolder(program);
    program.settings->RemoveLeftovers();
    Workspace workspace(files);
    bool found = false;
    for (const fs::path& folder : OutputFolders(workspace, program)) {
      // Lives for one pass of the loop, so only one output folder is locked at a time.
      const FolderLock lock(files, folder, FolderLock::Purpose::kRun);
      const Recovery recovery = RecoverFolder(workspace, folder);
      if (recovery == Recovery::kNothing) continue;
      found = true;
      std::cout << Utf8From1251(RecoveryMessage(recovery, PathTo1251(folder))) << std::endl;
    }
    if (!found) std::cout << "нечего восстанавливать в " << PathToUtf8(archive_dir) << std::endl;
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "telmo-import: " << ErrorText(error) << std::endl;
    return 1;
  }
}

int RunUndo(const fs::path& archive_dir, platform::FileSystem& files) {
  try {
    const Program program = LoadProgram(archive_dir, files);
    RequireArchiveFolder(program);
    program.settings->RemoveLeftovers();
    Workspace workspace(files);
    std::optional<fs::path> latest;
    int64_t latest_time = 0;
    for (const fs::path& folder : OutputFolders(workspace, program)) {
      // A commit that a kill interrupted is finished first: it is the last run.
      const FolderLock lock(files, folder, FolderLock::Purpose::kRun);
      RecoverFolder(workspace, folder);
      const std::optional<int64_t> time = UndoSetTime(workspace, folder);
      // On equal times the later folder wins: with times 5, 7, 7 the third is chosen. Testing
      // `latest` first lets any time, even 0 or below, be accepted for the first set found.
      if (time && (!latest || *time >= latest_time)) {
        latest = folder;
        latest_time = *time;
      }
    }
    if (!latest) {
      std::cerr << "telmo-import: в " << PathToUtf8(archive_dir)
                << " нет загрузки, которую можно отменить" << std::endl;
      return 1;
    }
    // The loop's locks ended with their passes, so the chosen folder is locked again for the undo.
    const FolderLock lock(files, *latest, FolderLock::Purpose::kRun);
    const std::string problem = UndoLastCommit(workspace, *latest);
    if (!problem.empty()) {
      std::cerr << "telmo-import: " << problem << std::endl;
      return 1;
    }
    std::cout << "отменена последняя загрузка в " << PathToUtf8(*latest) << std::endl;
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "telmo-import: " << ErrorText(error) << std::endl;
    return 1;
  }
}

}  // namespace telmo
