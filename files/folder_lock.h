// An exclusive hold on a folder, so that two runs never write into one folder at once. The hold
// is the system's lock on the lock file "telmo-import.lock" in that folder (an open file
// description lock on Linux, LockFileEx on Windows). The system releases it when the holder
// ends in any way, so a crashed or killed run never leaves a stale lock; the lock file itself
// holds no data and is never removed, since another run may be holding it.
//
// The lock file has one byte per purpose, each locked on its own:
// - kRun: held by a run for as long as it writes the folder's tables, "IstDoh.ini" or
//   "CRM.txt". A second run is refused at once.
// - kSettingsWrite: held while a settings file of the folder is read, changed and written back,
//   so that two runs writing keys at once never lose one. A second writer waits its turn.
// A folder where the lock file cannot be created (missing, not writable) is not held: nothing
// can be written there either, and the write that fails reports it.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/file_system.h"
#include "platform/platform.h"

namespace telmo {

class FolderLock {
 public:
  enum class Purpose { kRun, kSettingsWrite };

  static constexpr std::string_view kFileName = "telmo-import.lock";

  // Takes the lock. Throws Error (kIo) naming the folder when `purpose` is kRun and another run
  // holds it.
  FolderLock(platform::FileSystem& files, const std::filesystem::path& folder, Purpose purpose);
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  platform::FileLock lock_;  // holds nothing when the lock file cannot be created or locked
};

}  // namespace telmo
