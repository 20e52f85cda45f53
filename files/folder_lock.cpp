#include "files/folder_lock.h"

#include <string>

#include "platform/error.h"
#include "files/paths.h"

namespace telmo {

FolderLock::FolderLock(const std::filesystem::path& folder, Purpose purpose) {
  // One byte of the lock file per purpose. A second run is refused at once; a second settings
  // writer waits its turn.
  const bool run = purpose == Purpose::kRun;
  const platform::FileLock::Result result =
      FileSession::Current().file_system().Lock(folder / kFileName, run ? 0 : 1, /*wait=*/!run,
                                                lock_);
  if (result == platform::FileLock::Result::kBusy) {
    throw Error::Io("cannot write in the folder " + QuotedPath(folder) +
                    ": another run is writing there");
  }
}

}  // namespace telmo
