#include "files/folder_lock.h"

#include <string>

#include "platform/error.h"
#include "text/path_text.h"

namespace telmo {

FolderLock::FolderLock(platform::FileSystem& files, const std::filesystem::path& folder,
                       Purpose purpose) {
  // One byte of the lock file per purpose. A second run is refused at once; a second settings
  // writer waits its turn.
  const bool run = purpose == Purpose::kRun;
  const platform::FileLock::Result result =
      files.Lock(folder / kFileName, run ? 0 : 1, /*wait=*/!run, lock_);
  if (result == platform::FileLock::Result::kBusy) {
    throw Error::Io("не удаётся записать в папку " + QuotedPath(folder) +
                    ": туда сейчас пишет другая загрузка");
  }
}

}  // namespace telmo
