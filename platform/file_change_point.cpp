/*
 * Ends the process through KillSelf at the call whose number TELMO_TEST_KILL_AT gives: with 3, two
 * calls return and the third kills.
 */
#include "platform/platform.h"

#include <cstdlib>

namespace telmo::platform {

void FileChangePoint() {
  static const long kill_at = [] {
    const char* value = std::getenv("TELMO_TEST_KILL_AT");
    return value != nullptr ? std::strtol(value, nullptr, 10) : 0L;
  }();
  static long count = 0;
  if (kill_at <= 0 || ++count < kill_at) return;
  KillSelf();
}

}  // namespace telmo::platform
