#include "tables/workspace.h"

#include <exception>

namespace telmo {

Workspace::Workspace(platform::FileSystem& files) : FileSession(files), dbf::TableFiles(files) {
  AddKeeper(this);
}

Workspace::~Workspace() {
  // The kept tables are written while the session is whole; from then on the table files hear of
  // no use, and the session's end removes what its transactions left.
  try {
    Release();
  } catch (const std::exception&) {
    // Release reports failures to a caller that asks; here the files are closed all the same.
  }
  RemoveKeeper(this);
}

}  // namespace telmo
